// libcurl's header for the installer. The installer uses the classic progress callback
// (CURLOPT_PROGRESSFUNCTION); newer libcurl headers mark it deprecated, which is not
// a concern here.
#pragma once

#ifndef CURL_DISABLE_DEPRECATION
#define CURL_DISABLE_DEPRECATION
#endif
#include <curl/curl.h>
