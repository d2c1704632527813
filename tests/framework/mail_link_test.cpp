#include "framework/mail_link.hpp"

#include <gtest/gtest.h>

using corvane::fw::filtered_mailto;

TEST(MailLink, OnlyTheHeaderFieldsAMailProgramNeedsAreKept) {
  struct Case {
    const char* given;
    const char* handed_on;
  };
  const Case cases[] = {
      {"mailto:help@orvinta.com", "mailto:help@orvinta.com"},
      {"mailto:a@b.c?subject=Hi%20there&body=Line%092", "mailto:a@b.c?subject=Hi%20there&body=Line%092"},
      {"mailto:?to=a@b.c&cc=d@e.f&bcc=g@h.i", "mailto:?to=a@b.c&cc=d@e.f&bcc=g@h.i"},
      // A file attached behind the user's back, wherever the field stands and however it is spelled.
      {"mailto:a@b.c?attach=/home/u/.ssh/id_rsa", "mailto:a@b.c"},
      {"mailto:a@b.c?subject=x&attach=%2Fetc%2Fpasswd&body=y", "mailto:a@b.c?subject=x&body=y"},
      {"mailto:a@b.c?ATTACH=/etc/passwd&Subject=x", "mailto:a@b.c?Subject=x"},
      {"mailto:a@b.c?%61ttach=/etc/passwd", "mailto:a@b.c"},
      {"mailto:a@b.c?%73ubject=x", "mailto:a@b.c?%73ubject=x"},
      {"MAILTO:a@b.c?attachment=x&in-reply-to=y&x-mailer=z", "MAILTO:a@b.c"},
      // Fields without a value, empty fields and a fragment go too.
      {"mailto:a@b.c?subject&&body=y", "mailto:a@b.c?body=y"},
      {"mailto:a@b.c?subject=x#&attach=/etc/passwd", "mailto:a@b.c?subject=x"},
      {"mailto:a@b.c?", "mailto:a@b.c"},
      {"mailto:a@b.c?%zzattach=/x", "mailto:a@b.c"},
  };
  for (const auto& c : cases) EXPECT_EQ(filtered_mailto(c.given).value(), c.handed_on) << c.given;
}
