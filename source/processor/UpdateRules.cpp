/*
 * Decides what a version document may carry. readVersionDocument parses the body as JSON and takes
 * "latest" and "url" as strings. It requires a plain version above the own one (compareVersions)
 * and a url that is empty or passes isMakerAddress. Versions compare as digit strings, never as
 * integers. Addresses must match the scheme and authority exactly, and every path byte comes from
 * a fixed set.
 */
#include "processor/UpdateRules.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace UpdateRules
{
namespace
{
bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) noexcept
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lowerAscii(char c) noexcept
{
    // ASCII only and without a locale, so bytes outside ASCII stay as they are.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept
{
    // The size test comes first, which keeps std::equal within b.
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// Letters, digits and the few marks a download path or a one-term query
// needs. Not in the set, among others: @ : # ! $ & + ' ( ) * , ; space, the
// quotes, the backslash, < > | ^ { } [ ] and every byte outside ASCII.
bool isAddressCharacter(char c) noexcept
{
    // Explicit ranges rather than locale-dependent classification, so no byte above 127 passes.
    if (isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    switch (c)
    {
        case '-':
        case '.':
        case '_':
        case '~':
        case '/':
        case '%':
        case '?':
        case '=':
            return true;
        default:
            return false;
    }
}

// The next dot-separated component of a plain version, without leading zeros.
std::string_view nextComponent(std::string_view& rest) noexcept
{
    const auto dot = rest.find('.');
    auto component = rest.substr(0, dot);
    // Without a dot, rest becomes empty: "1.20" gives "1" with rest "20", then "20" with rest
    // empty.
    rest = dot == std::string_view::npos ? std::string_view {} : rest.substr(dot + 1);
    // At least one character is kept, so "000" becomes "0", not empty.
    while (component.size() > 1 && component.front() == '0')
        component.remove_prefix(1);
    return component;
}
} // namespace

bool isPlainVersion(std::string_view text) noexcept
{
    if (text.empty() || text.size() > maxVersionLength)
        return false;
    bool previousWasDigit = false;
    for (const char c : text)
    {
        if (isDigit(c))
            previousWasDigit = true;
        else if (c == '.' && previousWasDigit)
            previousWasDigit = false;
        else
            return false;
    }
    return previousWasDigit;
}

int compareVersions(std::string_view a, std::string_view b) noexcept
{
    // The side that has ended supplies "0". For "1.10" against "1.9", "1" equals "1", then "10" is
    // longer than "9", giving 1. For "1.2" against "1.2.0", the last step compares "0" with "0",
    // giving 0.
    while (!a.empty() || !b.empty())
    {
        // Without leading zeros, a longer run of digits is the larger number;
        // runs of equal length compare like text. No integer can overflow.
        auto x = a.empty() ? std::string_view { "0" } : nextComponent(a);
        auto y = b.empty() ? std::string_view { "0" } : nextComponent(b);
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int c = x.compare(y); c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

bool isMakerAddress(std::string_view address, std::string_view makerAuthority) noexcept
{
    constexpr std::string_view scheme { "https://" };
    // substr on a shorter address returns a shorter view, which fails the comparison instead of
    // throwing.
    if (address.size() > maxAddressLength || address.substr(0, scheme.size()) != scheme || makerAuthority.empty())
        return false;

    const auto afterScheme = address.substr(scheme.size());
    const auto authorityEnd = std::min(afterScheme.find('/'), afterScheme.size());
    if (!equalIgnoringAsciiCase(afterScheme.substr(0, authorityEnd), makerAuthority))
        return false;

    const auto path = afterScheme.substr(authorityEnd);
    for (std::size_t i = 0; i < path.size(); ++i)
    {
        if (!isAddressCharacter(path[i]))
            return false;
        // i + 2 < size requires both hex digits to be present: "%4" at the end fails, and so does
        // "%zz".
        if (path[i] == '%' && !(i + 2 < path.size() && isHexDigit(path[i + 1]) && isHexDigit(path[i + 2])))
            return false;
    }
    return true;
}

std::optional<Offer> readVersionDocument(std::string_view body, std::string_view ownVersion,
                                         std::string_view makerAuthority) noexcept
{
    if (body.empty() || body.size() > maxDocumentBytes)
        return std::nullopt;
    try
    {
        const auto document = nlohmann::json::parse(body);
        if (!document.is_object())
            return std::nullopt;

        // A key of another type than string is a malformed document, not an
        // absent key.
        const auto stringAt = [&document](const char* key) -> std::optional<std::string> {
            const auto it = document.find(key);
            // An absent key reads as empty: a missing "latest" then fails isPlainVersion, while a
            // missing "url" is allowed.
            if (it == document.end())
                return std::string {};
            if (!it->is_string())
                return std::nullopt;
            return it->get<std::string>();
        };
        const auto latest = stringAt("latest");
        const auto url = stringAt("url");
        if (!latest || !url)
            return std::nullopt;
        // A version equal to the own one (0) is not an offer.
        if (!isPlainVersion(*latest) || compareVersions(*latest, ownVersion) <= 0)
            return std::nullopt;
        if (!url->empty() && !isMakerAddress(*url, makerAuthority))
            return std::nullopt;
        return Offer { *latest, *url };
    }
    catch (...)
    {
        // Parse errors and allocation failures both end here.
        return std::nullopt;
    }
}
} // namespace UpdateRules
