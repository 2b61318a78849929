// The baseline the checks' fetches are measured against: one GET by plain libcurl on a new
// easy handle, so on a new connection each time, with the body kept in memory.
#pragma once

#include <curl/curl.h>

#include <string>

namespace korvelin::bench {

inline std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The body of `url`; `outcome`, when given, gets what curl_easy_perform returned. No proxy
// from the environment stands between the loop and the loopback server.
inline std::string PlainCurlGet(const std::string& url, CURLcode* outcome = nullptr) {
  std::string body;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToString);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (outcome != nullptr) *outcome = code;
  return body;
}

}  // namespace korvelin::bench
