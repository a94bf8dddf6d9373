#include "publishing/deploy/redactor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace corelib::publishing {

namespace {

constexpr std::string_view kHidden = "[redacted]";

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerAscii(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool startsWithIgnoringCase(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (lowerAscii(text[at + i]) != word[i])
            return false;
    return true;
}

// The character an HTML character reference at `at` ("&#116;", "&#x74;", "&amp;") stands for,
// and its length; 0 when none stands there.
std::pair<int, size_t> htmlEntityAt(std::string_view text, size_t at) {
    if (at >= text.size() || text[at] != '&')
        return {-1, 0};
    const size_t semicolon = text.substr(at, 12).find(';');
    if (semicolon == std::string_view::npos || semicolon < 3)
        return {-1, 0};
    const std::string_view name = text.substr(at + 1, semicolon - 1);
    if (name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        int value = 0;
        const size_t first = hex ? 2 : 1;
        if (first >= name.size())
            return {-1, 0};
        for (size_t i = first; i < name.size(); ++i) {
            const int digit = hex ? hexDigit(name[i]) : (name[i] >= '0' && name[i] <= '9' ? name[i] - '0' : -1);
            if (digit < 0 || value > 0x10FFFF)
                return {-1, 0};
            value = value * (hex ? 16 : 10) + digit;
        }
        return {value, semicolon + 1};
    }
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'},    {"lt", '<'},     {"gt", '>'},       {"quot", '"'},  {"apos", '\''},
        {"plus", '+'},   {"sol", '/'},    {"equals", '='},   {"percnt", '%'}, {"lowbar", '_'},
        {"period", '.'}, {"colon", ':'},  {"num", '#'},      {"excl", '!'},  {"quest", '?'},
        {"dollar", '$'}, {"commat", '@'}, {"hyphen", '-'},   {"tilde", '~'}, {"ast", '*'},
    };
    for (const auto& [entity, c] : kNamed)
        if (name == entity)
            return {c, semicolon + 1};
    return {-1, 0};
}

// Finds a secret where each of its characters stands as itself in any letter case, as %HH or
// as an HTML character reference.
// A literal '%' and an escape can both fit at one place, so the few text offsets still alive
// after each character of the secret are followed side by side: no backtracking.
class SecretMatcher {
public:
    // The length of the secret's occurrence at `at`; 0 when there is none.
    size_t lengthAt(std::string_view text, size_t at, std::string_view secret) {
        const char first = lowerAscii(secret.front());
        if (lowerAscii(text[at]) != first && text[at] != '%' && text[at] != '&')
            return 0;
        m_alive.assign(1, at);
        for (const char c : secret) {
            const char want = lowerAscii(c);
            m_next.clear();
            for (const size_t o : m_alive) {
                if (o < text.size() && lowerAscii(text[o]) == want)
                    add(o + 1);
                if (o + 2 < text.size() && text[o] == '%') {
                    const int high = hexDigit(text[o + 1]);
                    const int low = hexDigit(text[o + 2]);
                    if (high >= 0 && low >= 0 && lowerAscii(char(high * 16 + low)) == want)
                        add(o + 3);
                }
                if (const auto [c, length] = htmlEntityAt(text, o);
                    length > 0 && c < 0x80 && lowerAscii(char(c)) == want)
                    add(o + length);
            }
            if (m_next.empty())
                return 0;
            m_alive.swap(m_next);
        }
        return *std::max_element(m_alive.begin(), m_alive.end()) - at;
    }

private:
    void add(size_t offset) {
        if (std::find(m_next.begin(), m_next.end(), offset) == m_next.end())
            m_next.push_back(offset);
    }

    std::vector<size_t> m_alive;
    std::vector<size_t> m_next;
};

std::string hideSecrets(std::string_view text, const std::vector<std::string>& secrets) {
    if (secrets.empty())
        return std::string(text);
    SecretMatcher matcher;
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        size_t length = 0;
        // Longest first (the list is sorted so), so a secret that holds another goes whole.
        for (const std::string& secret : secrets)
            if ((length = matcher.lengthAt(text, at, secret)) > 0)
                break;
        if (length > 0) {
            out += kHidden;
            at += length;
        } else {
            out += text[at++];
        }
    }
    return out;
}

// "Authorization: Bearer x" becomes "Authorization: [redacted]", also behind the "> " and "< "
// of the transfer trace.
std::string hideHeaderValues(std::string_view text) {
    static constexpr std::array<std::string_view, 5> kNames{
        "authorization", "proxy-authorization", "x-cos-security-token", "cookie", "set-cookie"};
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t lineEnd = std::min(text.find('\n', at), text.size());
        size_t p = at;
        while (p < lineEnd && (text[p] == ' ' || text[p] == '\t' || text[p] == '<' ||
                               text[p] == '>' || text[p] == '*'))
            ++p;
        size_t colon = std::string_view::npos;
        for (const std::string_view name : kNames) {
            if (!startsWithIgnoringCase(text, p, name))
                continue;
            size_t q = p + name.size();
            while (q < lineEnd && (text[q] == ' ' || text[q] == '\t'))
                ++q;
            if (q < lineEnd && text[q] == ':') {
                colon = q;
                break;
            }
        }
        if (colon == std::string_view::npos) {
            out.append(text.substr(at, lineEnd - at));
        } else {
            out.append(text.substr(at, colon + 1 - at));
            out += ' ';
            out += kHidden;
            // The line's own ending stays.
            if (lineEnd > at && text[lineEnd - 1] == '\r')
                out += '\r';
        }
        if (lineEnd < text.size())
            out += '\n';
        at = lineEnd + 1;
    }
    return out;
}

bool namesASecret(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        c = lowerAscii(c);
    for (const std::string_view word : {"token", "secret", "password", "credential"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

// {"accessToken": "x"} becomes {"accessToken": "[redacted]"}; a value the text cuts off is
// hidden to the end.
std::string hideSecretMembers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '"') {
            out += text[at++];
            continue;
        }
        size_t nameEnd = at + 1;
        while (nameEnd < text.size() &&
               ((text[nameEnd] >= 'A' && text[nameEnd] <= 'Z') ||
                (text[nameEnd] >= 'a' && text[nameEnd] <= 'z') || text[nameEnd] == '_'))
            ++nameEnd;
        if (nameEnd < text.size() && text[nameEnd] == '"' &&
            namesASecret(text.substr(at + 1, nameEnd - at - 1))) {
            size_t p = nameEnd + 1;
            while (p < text.size() && isSpace(text[p]))
                ++p;
            if (p < text.size() && text[p] == ':') {
                ++p;
                while (p < text.size() && isSpace(text[p]))
                    ++p;
                if (p < text.size() && text[p] == '"') {
                    size_t valueEnd = p + 1;
                    while (valueEnd < text.size() && text[valueEnd] != '"')
                        valueEnd += text[valueEnd] == '\\' ? 2 : 1;
                    out.append(text.substr(at, p - at));
                    out += '"';
                    out += kHidden;
                    out += '"';
                    at = std::min(valueEnd + 1, text.size());
                    continue;
                }
            }
        }
        out += text[at++];
    }
    return out;
}

} // namespace

namespace {

// The base64 text that stands for `secret` wherever it starts in what was encoded (as in
// "Basic " + base64("user:" + secret)): for each of the three alignments, the characters that
// come from the secret's bytes alone. Both alphabets, the standard and the URL-safe one.
std::vector<std::string> base64Forms(std::string_view secret) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::string> out;
    for (size_t lead = 0; lead < 3; ++lead) {
        std::string bytes(lead, '\0');
        bytes.append(secret);
        std::string encoded;
        uint32_t bits = 0;
        int count = 0;
        for (const char c : bytes) {
            bits = (bits << 8) | static_cast<unsigned char>(c);
            count += 8;
            while (count >= 6) {
                count -= 6;
                encoded += kAlphabet[(bits >> count) & 0x3F];
            }
        }
        // The characters whose six bits hold none of the leading bytes.
        const size_t first = (lead * 8 + 5) / 6;
        if (encoded.size() <= first)
            continue;
        std::string form = encoded.substr(first);
        out.push_back(form);
        std::replace(form.begin(), form.end(), '+', '-');
        std::replace(form.begin(), form.end(), '/', '_');
        if (form != out.back())
            out.push_back(form);
    }
    return out;
}

} // namespace

void Redactor::addSecret(std::string_view secret) {
    // A value pasted with blanks around it is sent, and echoed, without them.
    const size_t first = secret.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return;
    secret = secret.substr(first, secret.find_last_not_of(" \t\r\n") - first + 1);
    // Very short values would blank out ordinary words.
    if (secret.size() < 4)
        return;
    const auto keep = [this](std::string_view value) {
        if (std::find(m_secrets.begin(), m_secrets.end(), value) == m_secrets.end())
            m_secrets.emplace_back(value);
    };
    keep(secret);
    // Echoed in a Basic or Bearer value that was base64-encoded.
    for (const std::string& form : base64Forms(secret))
        if (form.size() >= 4)
            keep(form);
    // Longest first, so a secret that contains another is hidden whole.
    std::sort(m_secrets.begin(), m_secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string Redactor::operator()(std::string_view text) const {
    return hideSecretMembers(hideHeaderValues(hideSecrets(text, m_secrets)));
}

} // namespace corelib::publishing
