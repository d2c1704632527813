# Build settings: values a deployment chooses, compiled into the program.
option(CORVANE_AUTOMATION "Allow WebKitWebDriver to drive the real window (test builds)" OFF)
set(CORVANE_AUTH_SERVER "https://account.orvinta.com" CACHE STRING
  "Origin of the account server (connect-src and /auth-config.js)")
set(CORVANE_DOWNLOAD_PAGE "https://orvinta.com/corvane/download" CACHE STRING
  "The product's download page, offered by the repair dialog")

if(NOT CORVANE_AUTH_SERVER MATCHES "^https://[^/]+$")
  message(FATAL_ERROR "CORVANE_AUTH_SERVER must be an https origin without a path: ${CORVANE_AUTH_SERVER}")
endif()
