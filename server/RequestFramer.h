// Cuts the bytes a point-of-sale client sends after its login into requests: each ends at an ETX,
// and none grows past 32767 bytes (the byte that finds the buffer full ends the request and is lost).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class CRequestFramer {
public:
    static constexpr std::size_t kMaxRequest = 32767;
    using RequestHandler = std::function<void(const std::string& request)>;

    CRequestFramer();
    ~CRequestFramer();  // wipes what is left of a partial request
    CRequestFramer(const CRequestFramer&) = delete;
    CRequestFramer& operator=(const CRequestFramer&) = delete;

    // Takes the bytes in order; calls onRequest for every request completed by them.
    void Feed(const char* data, std::size_t size, const RequestHandler& onRequest);
    std::size_t PendingSize() const { return m_buffer.size(); }

private:
    void Complete(const RequestHandler& onRequest);

    std::string m_buffer;  // the request received so far, at most kMaxRequest bytes
};
