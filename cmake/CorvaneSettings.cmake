# Build settings: values a deployment chooses, compiled into the program.
option(CORVANE_AUTOMATION "Allow WebKitWebDriver to drive the real window (test builds)" OFF)
set(CORVANE_AUTH_SERVER "https://account.orvinta.com" CACHE STRING
  "Origin of the account server (connect-src and /auth-config.js)")
set(CORVANE_DOWNLOAD_PAGE "https://orvinta.com/corvane/download" CACHE STRING
  "The product's download page, offered by the repair dialog")

# The origin lands in the policy header: a plain lower-case host name or address, no port
# spelt out as 443, nothing that could end a directive.
if(NOT CORVANE_AUTH_SERVER MATCHES "^https://[a-z0-9]([a-z0-9.-]*[a-z0-9])?(:[0-9]+)?$"
   OR CORVANE_AUTH_SERVER MATCHES ":443$")
  message(FATAL_ERROR "CORVANE_AUTH_SERVER must be an https origin without a path: ${CORVANE_AUTH_SERVER}")
endif()
