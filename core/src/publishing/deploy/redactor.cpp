#include "publishing/deploy/redactor.h"

#include <algorithm>
#include <regex>

namespace corelib::publishing {

namespace {

const char* const kHidden = "[redacted]";

} // namespace

void Redactor::addSecret(std::string_view secret) {
    // Very short values would blank out ordinary words.
    if (secret.size() < 4)
        return;
    if (std::find(m_secrets.begin(), m_secrets.end(), secret) == m_secrets.end())
        m_secrets.emplace_back(secret);
    // Longest first, so a secret that contains another is hidden whole.
    std::sort(m_secrets.begin(), m_secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string Redactor::operator()(std::string_view text) const {
    std::string out(text);
    for (const std::string& secret : m_secrets) {
        size_t at = 0;
        while ((at = out.find(secret, at)) != std::string::npos) {
            out.replace(at, secret.size(), kHidden);
            at += std::char_traits<char>::length(kHidden);
        }
    }
    // Also the header lines of the transfer trace, which start with "> " or "< ".
    static const std::regex headerLine(
        R"(((?:^|\n)[\s<>*]*(?:authorization|proxy-authorization|x-cos-security-token|cookie|set-cookie)\s*:)[^\r\n]*)",
        std::regex::icase);
    out = std::regex_replace(out, headerLine, std::string("$1 ") + kHidden);
    static const std::regex jsonMember(
        R"re(("[A-Za-z_]*(?:token|secret|password|credential)[A-Za-z_]*"\s*:\s*)"(?:[^"\\]|\\.)*")re",
        std::regex::icase);
    out = std::regex_replace(out, jsonMember, std::string("$1\"") + kHidden + "\"");
    return out;
}

} // namespace corelib::publishing
