// libcurl's failures as text.
#include "engine/net/curl_error.h"

// An empty error buffer counts as none, so the code's own generic text is used.
std::string CurlErrorText(CURLcode code, const char* errorBuffer) {
    return errorBuffer && errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
}

std::string CurlErrorText(CURLUcode code) {
    return curl_url_strerror(code);
}
