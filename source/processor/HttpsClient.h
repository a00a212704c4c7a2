#pragma once

#include <functional>
#include <memory>
#include <string>

// One HTTPS GET at a time, the only network access of the plug-in. The update
// check talks to this interface; the library's implementation uses libcurl,
// tests can put their own in its place.
class HttpsClient
{
public:
    struct Limits
    {
        // PEM file of the only certificates to trust; empty: the system's store.
        std::string trustedCertificateFile;
        int connectTimeoutMs = 3000;
        int totalTimeoutMs = 8000;
        std::size_t maxBodyBytes = 16 * 1024;
    };

    struct Response
    {
        // False on any failure: no connection, a TLS failure (the peer's
        // certificate and host name are always verified), a timeout, a body
        // above the cap, a cancellation. The other fields are then empty.
        bool completed = false;
        long status = 0;
        std::string body;
        // For a redirect status: the absolute address it points to. Never
        // followed by the client itself.
        std::string redirectAddress;
    };

    virtual ~HttpsClient() = default;

    // One GET of an https address, following no redirect. onRequestSent runs
    // on the calling thread once the connection stands and the request is
    // about to go out; a get that fails earlier never calls it.
    virtual Response get(const std::string& address, const std::function<void()>& onRequestSent) = 0;

    // Any thread: a running get returns at once without completing, and so
    // does every later one.
    virtual void cancel() noexcept = 0;
};

std::unique_ptr<HttpsClient> makeCurlHttpsClient(const HttpsClient::Limits& limits);
