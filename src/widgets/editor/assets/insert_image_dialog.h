#pragma once

#include "platform/service_provider.h"

#include <QCoroTask>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class ProviderContainer;
class QLabel;
class QLineEdit;
class QPushButton;
class ProgressRing;

// Picks local images through the system's open-file dialog; tests put their own here.
class LocalImagePicker {
public:
    virtual ~LocalImagePicker() = default;
    // The chosen files in the dialog's order; empty when it was cancelled.
    virtual QStringList pick(QWidget* context, const QString& title, bool multiple);
};

inline const ServiceProvider<LocalImagePicker> localImagePickerProvider;

// The non-empty picked paths, at most `maxCount` of them (the first ones; the rest are dropped).
QStringList pickLocalImagePaths(ProviderContainer& container, QWidget* context, bool multiple,
                                const QString& title, int maxCount);

// Asks for an image address and an optional description, or stores one local image and fills
// its address in. Confirming hands both over and closes the dialog. The page of a card (its
// title is the card's); outside one, closing hides it.
class InsertImageDialog final : public QWidget {
    Q_OBJECT
public:
    using ConfirmCallback =
        std::function<void(const QString& url, const std::optional<QString>& description)>;

    InsertImageDialog(ProviderContainer& container, ConfirmCallback onConfirm,
                      QWidget* parent = nullptr);

    QLineEdit* urlField() const { return m_url; }
    QLineEdit* descriptionField() const { return m_description; }
    QPushButton* uploadButton() const { return m_upload; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* okButton() const { return m_ok; }
    bool isProcessing() const { return m_processing; }

    // What OK and Enter do.
    void handleConfirm();
    // What the upload button does: pick one image, store it and put its address into the
    // field for the user to confirm.
    QCoro::Task<void> handlePickLocalImage();

    static QString title();

private:
    // Closes the card.
    void finish();
    void setProcessing(bool processing);
    void refreshEnabled();

    ProviderContainer& m_container;
    ConfirmCallback m_onConfirm;
    QLineEdit* m_url;
    QLineEdit* m_description;
    QPushButton* m_upload;
    ProgressRing* m_uploadRing;
    QPushButton* m_cancel;
    QPushButton* m_ok;
    QIcon m_uploadIcon;
    bool m_processing = false;
};

// Opens the dialog through the modal layer (another surface opening closes it); a confirmed
// image reaches `insert` as the Markdown template for the editor's template insertion.
void showInsertImageMarkdownDialog(ProviderContainer& container, QWidget* context,
                                   std::function<void(const QString&)> insert);

// Picks up to nine local images, stores them one after another and hands their image
// paragraphs, one blank line apart, to `insert`. Images that fail are named in a message; the
// others are still inserted. The progress overlay shows when this takes longer than the delay.
QCoro::Task<void> insertMultipleMarkdownImagesFromGallery(
    ProviderContainer& container, QWidget* context, std::function<void(const QString&)> insert,
    int overlayDelayMs = 300);
