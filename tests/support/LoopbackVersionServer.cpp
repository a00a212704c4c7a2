/*
 * Starts a throw-away server on the loopback interface for the update-check tests. TestCertificate
 * runs the openssl program to write a self-signed certificate and key into its scratch folder.
 * LoopbackVersionServer runs the Python version server as a child process, serving files from a
 * "root" subfolder and logging requests to requests.log, with TLS when given a certificate. Tests
 * and server share only these files: serve() writes documents under root, and requests() and
 * waitForRequests() read the log back. unusedLoopbackPort gives a port with nothing listening, for
 * tests that need a refused connection.
 */
#include "LoopbackVersionServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A failure at any step leaves valid false instead of throwing; the test checks isValid().
TestCertificate::TestCertificate()
{
    juce::ChildProcess openssl;
    const juce::StringArray command { QUILLMERE_OPENSSL,
                                      "req",
                                      "-x509",
                                      "-newkey",
                                      "ec",
                                      "-pkeyopt",
                                      "ec_paramgen_curve:prime256v1",
                                      "-nodes",
                                      "-days",
                                      "2",
                                      "-subj",
                                      "/CN=127.0.0.1",
                                      "-addext",
                                      "subjectAltName=IP:127.0.0.1,DNS:localhost",
                                      "-keyout",
                                      key().getFullPathName(),
                                      "-out",
                                      certificate().getFullPathName() };
    // valid is true only if openssl started, finished within 20 seconds with exit code 0, and both
    // files exist.
    valid = openssl.start(command, juce::ChildProcess::wantStdErr) && openssl.waitForProcessToFinish(20000)
            && openssl.getExitCode() == 0 && certificate().existsAsFile() && key().existsAsFile();
}

LoopbackVersionServer::LoopbackVersionServer(const TestCertificate* tls)
{
    // The root folder must exist before the server is started, since its path is passed as --root.
    const auto root = folder.getFile().getChildFile("root");
    root.createDirectory();
    juce::StringArray command { QUILLMERE_PYTHON,
                                QUILLMERE_VERSION_SERVER,
                                "--root",
                                root.getFullPathName(),
                                "--log",
                                folder.getFile().getChildFile("requests.log").getFullPathName() };
    if (tls != nullptr)
        command.addArray({ "--cert", tls->certificate().getFullPathName(), "--key", tls->key().getFullPathName() });
    // On a failed start the port stays 0, so isRunning() reports false.
    if (!process.start(command, juce::ChildProcess::wantStdOut))
        return;

    // The first line of its output is the port.
    std::string line;
    char c = 0;
    // Reads one byte at a time up to the first newline, blocking until the server prints. If
    // output ends early, atoi parses whatever was read; empty or non-numeric text gives 0 and
    // isRunning() is false.
    while (process.readProcessOutput(&c, 1) == 1 && c != '\n')
        line += c;
    port = std::atoi(line.c_str());
}

LoopbackVersionServer::~LoopbackVersionServer()
{
    // The process is killed and waited on here, before the member folder it serves from is
    // deleted.
    process.kill();
    process.waitForProcessToFinish(5000);
}

void LoopbackVersionServer::serve(const std::string& name, const std::string& body) const
{
    folder.getFile().getChildFile("root").getChildFile(name).replaceWithData(body.data(), body.size());
}

std::vector<std::string> LoopbackVersionServer::requests() const
{
    juce::StringArray lines;
    // A missing log, for example after clearLog(), yields an empty list.
    folder.getFile().getChildFile("requests.log").readLines(lines);
    lines.removeEmptyStrings();
    std::vector<std::string> result;
    for (const auto& line : lines)
        result.push_back(line.toStdString());
    return result;
}

bool LoopbackVersionServer::waitForRequests(std::size_t count, int timeoutMs) const
{
    // Every poll re-reads and re-parses the whole log file.
    return waitUntil([&] { return requests().size() >= count; }, timeoutMs);
}

void LoopbackVersionServer::clearLog() const
{
    folder.getFile().getChildFile("requests.log").deleteFile();
}

int unusedLoopbackPort()
{
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname then reports.
    // If socket, bind or getsockname fails, 0 is returned.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}
