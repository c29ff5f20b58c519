/*
 * Decides whether a start address may be opened by taking it apart as text: scheme, authority,
 * then port and host. Each step that fails refuses with an error quoting the address, and the
 * first failure ends the check. Lower-cased copies serve the comparisons only; an accepted address
 * comes back exactly as it was given. The helpers keep no state between calls.
 */
#include "app/developer_address.h"

#include <algorithm>
#include <cctype>

namespace bz {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// 127.a.b.c, each part a decimal number from 0 to 255.
bool IsLoopbackIpv4(std::string_view host) {
  int parts = 0;
  std::string_view rest = host;
  while (true) {
    const std::size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    if (!AllDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255)
      return false;
    if (parts == 0 && part != "127")
      return false;
    ++parts;
    if (dot == std::string_view::npos)
      break;
    rest.remove_prefix(dot + 1);
  }
  // A short form such as 127.1 ends the loop with two parts and is refused, though some parsers
  // read it as a loopback address.
  return parts == 4;
}

bool IsLoopbackHost(std::string_view host) {
  return host == "localhost" || host == "[::1]" || IsLoopbackIpv4(host);
}

// A host name or address in its plain form: letters, digits, "-", "." and,
// for an IPv6 address in brackets, ":" and the brackets.
bool IsPlainHost(std::string_view host) {
  if (host.empty())
    return false;
  if (host.front() == '[') {
    return host.size() > 2 && host.back() == ']' &&
           std::all_of(host.begin() + 1, host.end() - 1,
                       [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
  }
  return std::all_of(host.begin(), host.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

Error Refused(std::string_view address, std::string_view why) {
  return Error::FromText("refused start address " + std::string(address) + ": " + std::string(why));
}

}  // namespace

ErrorOr<std::string> CheckDeveloperAddress(std::string_view address) {
  if (std::any_of(address.begin(), address.end(),
                  [](unsigned char c) { return c <= 0x20 || c == 0x7F || c == '\\'; })) {
    return Refused(address, "blanks, control characters and backslashes are not allowed");
  }
  const std::size_t colon = address.find("://");
  if (colon == std::string_view::npos)
    return Refused(address, "not an http or https address");
  const std::string scheme = Lower(address.substr(0, colon));
  if (scheme != "https" && scheme != "http")
    return Refused(address, "only https, or http on a loopback host, is allowed");

  std::string_view rest = address.substr(colon + 3);
  // Without a path, query or fragment, find_first_of gives npos and substr takes the whole rest.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos)
    return Refused(address, "user information is not allowed");

  // The port is what follows the last ":" after any bracketed IPv6 address.
  std::string_view host = authority;
  // In [::1]:5173 the bracket is at 4 and the last colon at 5, so the port is 5173. In [::1] alone
  // the last colon, at 2, lies inside the brackets and starts no port.
  const std::size_t bracket = authority.rfind(']');
  const std::size_t port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos &&
      (bracket == std::string_view::npos || port_colon > bracket)) {
    const std::string_view port = authority.substr(port_colon + 1);
    if (!AllDigits(port) || port.size() > 5 || std::stoi(std::string(port)) > 65535)
      return Refused(address, "the port is not a number from 0 to 65535");
    host = authority.substr(0, port_colon);
  }
  const std::string lower_host = Lower(host);
  if (!IsPlainHost(lower_host))
    return Refused(address, "no host, or a host in an unusual form");
  if (scheme == "http" && !IsLoopbackHost(lower_host))
    return Refused(address,
                   "http is allowed on a loopback host only (127.0.0.1, localhost, [::1])");
  return std::string(address);
}

}  // namespace bz
