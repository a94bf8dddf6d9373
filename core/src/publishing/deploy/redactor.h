#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corelib::publishing {

// Takes secrets out of text bound for a log or an error message: every known secret value (in
// any letter case, and with any of its characters percent-encoded, as a peer may echo it in an
// address), the value of an Authorization or security-token header line, and the value of any
// JSON member whose name speaks of a token, a secret, a password or credentials.
// One pass over the text without backtracking, so a peer's answer of any size is safe to give it.
class Redactor {
public:
    void addSecret(std::string_view secret);
    std::string operator()(std::string_view text) const;

private:
    std::vector<std::string> m_secrets;
};

} // namespace corelib::publishing
