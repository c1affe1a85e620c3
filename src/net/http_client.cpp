/*
 * Performs one blocking HTTP exchange per call and turns libcurl's outcome into a response or an
 * error. The body is gathered by a callback that enforces the size limit and flags an overrun,
 * which send() checks before the transfer code. Other failures get their code and their text from
 * two separate mappings.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/system_text.hpp"

namespace vorena::net {

namespace {

void globalInit() {
  // Global setup is not thread-safe in every libcurl build, so the first caller runs it and
  // concurrent callers wait for it to finish.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
  std::string bytes;
  std::uint64_t limit = 0;  // 0: none
  bool tooLarge = false;
};

// Counted as it arrives: a body may come without a declared length.
size_t collect(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<Body*>(target);
  const size_t n = size * count;
  // Subtracting cannot wrap, because `bytes` never grows past `limit`, whereas adding `n` to the
  // size could overflow. With a limit of 10 and 8 bytes held, a chunk of 2 is taken and a chunk of
  // 3 is refused.
  if (body->limit && n > body->limit - body->bytes.size()) {
    body->tooLarge = true;
    return 0;  // aborts the transfer
  }
  body->bytes.append(data, n);
  return n;
}

Error tooLarge(std::uint64_t limit) {
  return Error{ErrorCode::Forbidden, "la réponse dépasse la taille permise de " + std::to_string(limit) + " octets"};
}

}  // namespace

// Takes an int so that the header need not include libcurl's. Codes not listed, such as a rejected
// certificate, come out as Failed.
ErrorCode transferFailureCode(int curlCode) {
  switch (curlCode) {
    case CURLE_OPERATION_TIMEDOUT: return ErrorCode::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return ErrorCode::Unavailable;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return ErrorCode::InvalidArgument;
    default: return ErrorCode::Failed;
  }
}

std::string transferFailureText(int curlCode, long osErrno, const std::string& curlText) {
  switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "nom d'hôte inconnu";
    case CURLE_OPERATION_TIMEDOUT: return "délai dépassé, le serveur n'a pas répondu à temps";
    case CURLE_GOT_NOTHING: return "le serveur a fermé la connexion sans répondre";
    case CURLE_PEER_FAILED_VERIFICATION: return "le certificat du serveur n'est pas reconnu";
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      // The system's reason is preferred when there is one. Without it, a failed connection has a
      // fixed text, while send and receive errors fall through to libcurl's.
      if (osErrno) return systemText(static_cast<int>(osErrno));
      if (curlCode == CURLE_COULDNT_CONNECT) return "connexion au serveur impossible";
      break;
    default:
      break;
  }
  return curlText;
}

Result<HttpResponse> send(const HttpRequest& request) {
  globalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error{ErrorCode::Failed, "libcurl indisponible"};
  CURL* h = curl.get();
  HttpResponse response;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  // Keeps libcurl from using signals for its timeouts, which would be unsafe with requests on
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, request.timeoutSeconds);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  Body body{.limit = request.maxBodyBytes};
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  // This limit acts on a declared length; collect() covers bodies that declare none.
  if (request.maxBodyBytes)
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
  if (!request.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
  // Peer and host verification stay on: another authority is trusted, never none.
  if (!request.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so `request.body` must stay unchanged until the
    // transfer ends. The explicit size lets the body contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    // Replaces only the method word; `request.body` is not sent for such methods.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_slist* headers = nullptr;
  // The list copies each string, so the temporary may go at once.
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // libcurl would otherwise add "Expect: 100-continue" to larger POSTs.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(h);
  // The handle only borrows the list, so it is freed after the transfer and before the first
  // return that follows.
  curl_slist_free_all(headers);
  // Tested before the general failure: a transfer stopped by collect() ends as a write error,
  // which would otherwise be reported as Failed instead of Forbidden.
  if (rc == CURLE_FILESIZE_EXCEEDED || body.tooLarge) return tooLarge(request.maxBodyBytes);
  if (rc != CURLE_OK) {
    long osErrno = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    // The error buffer has the more specific message but may be empty, in which case the code's
    // generic text is used.
    return Error{transferFailureCode(rc),
                 transferFailureText(rc, osErrno, errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc)))};
  }
  response.body = std::move(body.bytes);
  // A 404 or 500 is still a successful transfer, so callers must check `status` themselves.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* type = nullptr;
  // The text belongs to the handle and is null when no type was sent, so it is copied before the
  // handle is released.
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) response.contentType = type;
  return response;
}

}  // namespace vorena::net
