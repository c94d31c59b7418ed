// The text of a libcurl failure, for the engine's exception; included only by the network clients' sources.
#pragma once

#include <curl/curl.h>

#include <string>

// The words libcurl left in a transfer's error buffer where it left any (they name the host or the reply),
// else those of the code.
std::string CurlErrorText(CURLcode code, const char* errorBuffer = nullptr);
// The words of a failure of libcurl's address parts.
std::string CurlErrorText(CURLUcode code);
