#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corelib::publishing {

// Takes secrets out of text bound for a log or an error message: every known secret value, the
// value of an Authorization or security-token header line, and the value of any JSON member whose
// name speaks of a token, a secret, a password or credentials.
class Redactor {
public:
    void addSecret(std::string_view secret);
    std::string operator()(std::string_view text) const;

private:
    std::vector<std::string> m_secrets;
};

} // namespace corelib::publishing
