#include "processor/HttpsClient.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <mutex>

#if LIBCURL_VERSION_NUM < 0x075700
    #error "libcurl 7.87 or later is needed (CURLOPT_QUICK_EXIT, CURLOPT_PREREQFUNCTION, curl_multi_wakeup)"
#endif

namespace
{
// Once per process, on the first thread that makes a client. libcurl stays
// initialised for the life of the process (its global clean-up is not safe
// while a host's other code may use it), and it is pinned in memory: a name
// lookup abandoned by a cancelled request finishes on libcurl's own detached
// thread, whose code must stay mapped even if the plug-in is unloaded first.
bool initialiseCurl() noexcept
{
    static const bool ready = [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return false;
        Dl_info info {};
        if (dladdr(reinterpret_cast<void*>(&curl_easy_init), &info) != 0 && info.dli_fname != nullptr)
            dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return true;
    }();
    return ready;
}

struct EasyDeleter
{
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};

class CurlHttpsClient final : public HttpsClient
{
public:
    explicit CurlHttpsClient(const Limits& requestLimits) : limits(requestLimits), multi(curl_multi_init()) {}

    ~CurlHttpsClient() override
    {
        if (multi != nullptr)
            curl_multi_cleanup(multi);
    }

    void cancel() noexcept override
    {
        cancelled.store(true);
        if (multi != nullptr)
            curl_multi_wakeup(multi);
    }

    Response get(const std::string& address, const std::function<void()>& onRequestSent) override
    {
        Transfer transfer { limits.maxBodyBytes, onRequestSent, {}, false };
        std::unique_ptr<CURL, EasyDeleter> easy { multi != nullptr ? curl_easy_init() : nullptr };
        if (easy == nullptr || cancelled.load() || !configure(easy.get(), address, transfer))
            return {};

        if (curl_multi_add_handle(multi, easy.get()) != CURLM_OK)
            return {};
        const CURLcode result = run();
        curl_multi_remove_handle(multi, easy.get());

        Response response;
        if (result != CURLE_OK || transfer.overflowed || cancelled.load())
            return response;

        long status = 0;
        char* redirect = nullptr;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &redirect);
        response.completed = true;
        response.status = status;
        response.body = std::move(transfer.body);
        if (redirect != nullptr)
            response.redirectAddress = redirect;
        return response;
    }

private:
    struct Transfer
    {
        std::size_t maxBodyBytes;
        const std::function<void()>& onRequestSent;
        std::string body;
        bool overflowed;
    };

    static std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) noexcept
    {
        auto& transfer = *static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        if (bytes > transfer.maxBodyBytes - transfer.body.size())
        {
            transfer.overflowed = true;
            return 0; // ends the transfer with an error
        }
        try
        {
            transfer.body.append(data, bytes);
        }
        catch (...)
        {
            return 0;
        }
        return bytes;
    }

    static int beforeRequest(void* user, char*, char*, int, int) noexcept
    {
        auto& transfer = *static_cast<Transfer*>(user);
        try
        {
            if (transfer.onRequestSent)
                transfer.onRequestSent();
        }
        catch (...)
        {
            return CURL_PREREQFUNC_ABORT;
        }
        return CURL_PREREQFUNC_OK;
    }

    bool configure(CURL* easy, const std::string& address, Transfer& transfer) const
    {
        bool ok = true;
        const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
        set(curl_easy_setopt(easy, CURLOPT_URL, address.c_str()));
        set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https"));
        set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
        set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
        set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
        set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
        set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
        if (!limits.trustedCertificateFile.empty())
        {
            // Only the given certificates: no system directory besides.
            set(curl_easy_setopt(easy, CURLOPT_CAINFO, limits.trustedCertificateFile.c_str()));
            set(curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr)));
        }
        // No signals (this is not the main thread), and a cancelled name
        // lookup is left to finish on its own instead of being waited for.
        set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
        set(curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L));
        set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs)));
        set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeoutMs)));
        set(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes)));
        set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlHttpsClient::receive));
        set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer));
        set(curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlHttpsClient::beforeRequest));
        set(curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer));
        return ok;
    }

    // Drives the one transfer until it ends or the client is cancelled; the
    // wait inside wakes on socket activity, on libcurl's own timers (the
    // timeouts) and on cancel().
    CURLcode run() noexcept
    {
        int running = 1;
        while (!cancelled.load())
        {
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                return CURLE_FAILED_INIT;
            if (running == 0)
                break;
            if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
                return CURLE_FAILED_INIT;
        }
        if (cancelled.load())
            return CURLE_ABORTED_BY_CALLBACK;

        int queued = 0;
        CURLcode result = CURLE_FAILED_INIT;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        return result;
    }

    const Limits limits;
    CURLM* const multi;
    std::atomic<bool> cancelled { false };
};
} // namespace

std::unique_ptr<HttpsClient> makeCurlHttpsClient(const HttpsClient::Limits& limits)
{
    if (!initialiseCurl())
        return nullptr;
    return std::make_unique<CurlHttpsClient>(limits);
}
