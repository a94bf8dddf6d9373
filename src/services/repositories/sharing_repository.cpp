#include "services/repositories/sharing_repository.h"

#include "core_bridge/core_lib.h"

QCoro::Task<std::optional<ShareResult>> SharingRepository::get(QString noteId) {
    co_return co_await bridge::tivaraShareGet(core(), noteId);
}

QCoro::Task<ShareResult> SharingRepository::post(QString documentsDir, QString noteId) {
    co_return co_await bridge::tivaraSharePost(core(), documentsDir, noteId);
}

QCoro::Task<void> SharingRepository::remove(QString noteId) {
    co_await bridge::tivaraShareDelete(core(), noteId);
}
