/*
 * Checks reply_envelope_text, which turns a command's result into the text the page receives. Each
 * row compares the whole text and then parses it again.
 */
#include <gtest/gtest.h>

#include "framework/ipc_envelope.hpp"
#include "platform/result.hpp"

using namespace corvane;
using fw::Json;

// What the page's bridge parses: one valid JSON document whatever the value or the error
// text holds, the value's keys in their order.
TEST(IpcEnvelope, RepliesAreOneJsonDocumentTheBridgeCanParse) {
  struct Case {
    const char* name;
    Result<Json> result;
    const char* expected;
  };
  // The byte 0xff never occurs in UTF-8. Both rows that use it expect U+FFFD, the bytes ef bf bd,
  // in its place.
  const std::string broken_utf8 = std::string("bad \xff byte");
  // In the first row "version" comes before "buildProfile", so sorting the keys by name would fail
  // it.
  const Case cases[] = {
      {"object", Json{{"version", "1.2.3"}, {"buildProfile", "release"}},
       R"({"ok":true,"value":{"version":"1.2.3","buildProfile":"release"}})"},
      {"null", Json(nullptr), R"({"ok":true,"value":null})"},
      {"nested", Json::parse(R"([1,{"a":[true,"x\"y"]}])"), R"({"ok":true,"value":[1,{"a":[true,"x\"y"]}]})"},
      {"error with quotes", fail(std::string("port \"80\" refused\n")),
       R"({"ok":false,"error":"port \"80\" refused\n"})"},
      {"error not UTF-8", fail(broken_utf8), "{\"ok\":false,\"error\":\"bad \xef\xbf\xbd byte\"}"},
      {"value not UTF-8", Json(broken_utf8), "{\"ok\":true,\"value\":\"bad \xef\xbf\xbd byte\"}"},
  };
  for (const auto& c : cases) {
    const std::string text = fw::reply_envelope_text(c.result);
    EXPECT_EQ(text, c.expected) << c.name;
    // With exceptions turned off, parse marks bad text as discarded, so a failure names its row
    // and the loop goes on.
    EXPECT_FALSE(Json::parse(text, nullptr, false).is_discarded()) << c.name;
  }
}
