#pragma once

#include "platform/service_provider.h"

#include <QString>

class CoreLibApi;

// The base of the core's per-module repositories: the one place a repository reaches the
// bridge. Each call fails with the not-initialised StateError while the bridge is not up, and
// with the core's CoreCallError when the core refuses.
class CoreRepository {
public:
    explicit CoreRepository(Ref& ref) : m_ref(&ref) {}

    // Whether the bridge is up now (the interface's own tests build screens without a core).
    bool isReady() const;
    // What a call answers while the bridge is not up.
    static QString notReadyMessage();

protected:
    CoreLibApi& core() const;

private:
    Ref* m_ref;
};
