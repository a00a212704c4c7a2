#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the update check accepts from the maker's server. The version document
// comes from outside and its download address is later handed to the system's
// browser launcher, so everything in it is checked before it is published:
// plain functions, no network and no framework types.
namespace UpdateRules
{
// The document is small; anything larger is not a version document.
inline constexpr std::size_t maxDocumentBytes = 16 * 1024;
inline constexpr std::size_t maxVersionLength = 32;
inline constexpr std::size_t maxAddressLength = 512;

// Digits and dots only: one or more runs of digits joined by single dots
// ("1", "1.2.0", "2.10.3.1"), at most maxVersionLength characters. Prefixes,
// suffixes and words ("v1.3", "1.2.0-rc1", "beta") are not versions here.
bool isPlainVersion(std::string_view text) noexcept;

// Numeric comparison of two plain versions, component by component, missing
// components counting as 0 ("1.2" equals "1.2.0"; "1.10" is above "1.9";
// leading zeros do not count). Negative, zero or positive like strcmp.
// Only meaningful for texts that pass isPlainVersion.
int compareVersions(std::string_view a, std::string_view b) noexcept;

// An address that may be requested or opened: "https://", then exactly the
// maker's authority (host, or host:port), then nothing or a path beginning
// with "/". Every character is plain ASCII from a small set (letters, digits
// and - . _ ~ / % ? =), "%" only before two hex digits, and the whole is at
// most maxAddressLength long. So no user-info ("https://maker@elsewhere"), no
// other scheme or host, no quotes, spaces, shell or script characters and no
// non-ASCII text get through. The host compares without regard to case.
bool isMakerAddress(std::string_view address, std::string_view makerAuthority) noexcept;

// The offer read from a version document.
struct Offer
{
    std::string version;     // the document's "latest", a plain version
    std::string downloadUrl; // the document's "url": empty, or a maker address
};

// Reads a version document: a JSON object whose "latest" is a plain version
// above ownVersion, and whose "url" is absent, empty or a maker address. Any
// other text (not JSON, not an object, a key of another type, a version that
// is not plain or not newer, a foreign address, more than maxDocumentBytes)
// gives nothing. Never throws.
std::optional<Offer> readVersionDocument(std::string_view body, std::string_view ownVersion,
                                         std::string_view makerAuthority) noexcept;
} // namespace UpdateRules
