/*
 * Checks external_link, which takes a URL that is to be opened outside the application and returns
 * either the text to hand on or a refusal. Web links pass unchanged, while mail links lose the
 * header fields that are not kept and are refused when a line break sits in the addresses or a
 * kept field. Refusals are compared in full, built by refusal() from the quoted URL and the
 * reason.
 */
#include "framework/external_link.hpp"

#include <gtest/gtest.h>

using corvane::fw::external_link;

namespace {

// Far longer than the quoting limit; an accepted link of this length must still come back whole.
const std::string kLong(300 * 1024, 'x');
const std::string kQuotedLong = std::string(200, 'x') + "\u2026";

std::string refusal(const std::string& quoted, const std::string& why) {
  return "the URL " + quoted + " is not allowed to be opened: " + why;
}

}  // namespace

TEST(ExternalLink, WebAndMailLinksLeaveAsTheyMay) {
  struct Case {
    std::string given;
    std::string handed_on;
  };
  // The scheme matches in any case and is handed on as written. An encoded line break in a web
  // link is accepted, since that rule concerns mail headers only.
  const Case cases[] = {
      {"https://orvinta.com/docs?q=a%0Ab", "https://orvinta.com/docs?q=a%0Ab"},
      {"HTTP://127.0.0.1:8767/", "HTTP://127.0.0.1:8767/"},
      {"mailto:help@orvinta.com?subject=Logs&attach=/etc/passwd", "mailto:help@orvinta.com?subject=Logs"},
      // A line break only in a field that is dropped anyway, or encoded twice (the mail
      // program shows "%0A" as text), harms nothing.
      {"mailto:a@b.c?attach=%0ABcc:x@y.z&subject=Hi", "mailto:a@b.c?subject=Hi"},
      {"mailto:a@b.c?subject=100%250A&body=50%", "mailto:a@b.c?subject=100%250A&body=50%"},
      {"https://a.b/" + kLong, "https://a.b/" + kLong},
  };
  for (const auto& c : cases) {
    // Shortened so that a failure does not print 300 KiB.
    SCOPED_TRACE(c.given.substr(0, 80));
    const auto link = external_link(c.given);
    ASSERT_TRUE(link) << link.error();
    EXPECT_EQ(*link, c.handed_on);
  }
}

TEST(ExternalLink, RefusalsSayWhyAndQuoteAtMost200Characters) {
  const std::string only_links = "only http, https and mailto links";
  struct Case {
    std::string given;
    std::string error;
  };
  // A scheme with nothing after it gets the same text as a foreign scheme. Field names are
  // reported decoded and in lower case, so "SUBJECT" and "%73ubject" both read "subject", and a
  // break in the address part counts as the to field.
  const Case cases[] = {
      {"file:///etc/passwd", refusal("file:///etc/passwd", only_links)},
      {"https://", refusal("https://", only_links)},
      {"mailto:", refusal("mailto:", only_links)},
      {"https://a b", refusal("https://a b", only_links)},
      {kLong, refusal(kQuotedLong, only_links)},
      {"https://a.b/" + kLong + " ", refusal("https://a.b/" + kQuotedLong.substr(12), only_links)},
      // A line break in the addresses or a kept field, however it is written, would give
      // the mail its own header lines.
      {"mailto:a@b.c?subject=%0D%0ABcc:evil@x.y",
       refusal("mailto:a@b.c?subject=%0D%0ABcc:evil@x.y", "its subject field holds a line break")},
      {"mailto:a@b.c?subject=Hi%0d", refusal("mailto:a@b.c?subject=Hi%0d", "its subject field holds a line break")},
      {"mailto:a@b.c?SUBJECT=Hi%0a", refusal("mailto:a@b.c?SUBJECT=Hi%0a", "its subject field holds a line break")},
      {"mailto:a@b.c?%73ubject=%0A", refusal("mailto:a@b.c?%73ubject=%0A", "its subject field holds a line break")},
      {"mailto:a@b.c?body=Line%0A2", refusal("mailto:a@b.c?body=Line%0A2", "its body field holds a line break")},
      {"mailto:a@b.c?body=Line\n2", refusal("mailto:a@b.c?body=Line\n2", "its body field holds a line break")},
      {"mailto:a@b.c?subject=x&cc=d@e.f%0D",
       refusal("mailto:a@b.c?subject=x&cc=d@e.f%0D", "its cc field holds a line break")},
      {"mailto:?bcc=g@h.i\r", refusal("mailto:?bcc=g@h.i\r", "its bcc field holds a line break")},
      {"mailto:?to=a@b.c%0A", refusal("mailto:?to=a@b.c%0A", "its to field holds a line break")},
      {"mailto:a@b.c%0ABcc:evil@x.y", refusal("mailto:a@b.c%0ABcc:evil@x.y", "its to field holds a line break")},
      {"mailto:a@b.c?subject=" + kLong + "%0A",
       refusal("mailto:a@b.c?subject=" + kQuotedLong.substr(21), "its subject field holds a line break")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.substr(0, 80));
    const auto link = external_link(c.given);
    ASSERT_FALSE(link) << *link;
    EXPECT_EQ(link.error(), c.error);
  }
}
