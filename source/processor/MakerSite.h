#pragma once

// The maker's web server: the update check asks it for the version document,
// and the editor opens its product and manual pages and, from the version
// document, a download address on it (nothing on another host).
inline constexpr const char* makerWebHost = "www.quorvane.com";
