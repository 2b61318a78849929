// The two request routines of the page fetcher as one call each, for the tests that check
// what they send and hand back: the request built by RequestObjectRequest or
// InternetApiRequest, started and waited for.
#pragma once

#include <string>

#include "net/page_fetcher.h"

namespace korvelin::testing {

// Builds the request object routine's request from the address and time-out and runs it to the
// end.
inline FetchResult FetchViaRequestObjectResult(const std::string& address, int timeoutSeconds) {
  return Fetch(RequestObjectRequest(address, timeoutSeconds));
}
// Keeps only the body, which may hold partial bytes or be empty when the fetch failed.
inline std::string FetchViaRequestObject(const std::string& address, int timeoutSeconds) {
  return FetchViaRequestObjectResult(address, timeoutSeconds).body;
}

// The same cookies pointer goes into the request and, with replyCookies, to TakeInternetApiReply
// after the fetch; totalTimeoutMs of 0 is passed through unchanged.
inline FetchResult FetchViaInternetApiResult(const std::string& address,
                                             HttpMethod method = HttpMethod::Get,
                                             const std::string& body = {},
                                             std::string* cookies = nullptr,
                                             std::string* headers = nullptr,
                                             std::string* replyCookies = nullptr,
                                             long totalTimeoutMs = 0) {
  FetchResult result =
      Fetch(InternetApiRequest(address, method, body, cookies, headers, totalTimeoutMs));
  TakeInternetApiReply(result, cookies, replyCookies);
  return result;
}
// Forwards no total time-out, so every call here uses FetchViaInternetApiResult's default of 0.
inline std::string FetchViaInternetApi(const std::string& address,
                                       HttpMethod method = HttpMethod::Get,
                                       const std::string& body = {}, std::string* cookies = nullptr,
                                       std::string* headers = nullptr,
                                       std::string* replyHeaders = nullptr,
                                       std::string* replyCookies = nullptr) {
  FetchResult result =
      FetchViaInternetApiResult(address, method, body, cookies, headers, replyCookies);
  // Reply headers are moved out only when a pointer is given; result is local, so moving from it
  // is harmless.
  if (replyHeaders != nullptr) *replyHeaders = std::move(result.replyHeaders);
  return std::move(result.body);
}

}  // namespace korvelin::testing
