#include <gtest/gtest.h>

#include "url/form_urlencoded.h"

namespace {

using url::FormPairs;

TEST(FormUrlencoded, ParsesPairsInOrderWithDuplicates) {
    struct Case {
        const char* input;
        FormPairs pairs;
    };
    for (const Case& c : {
             Case{"", {}},
             Case{"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
             Case{"&&a&=x&", {{"a", ""}, {"", "x"}}},
             Case{"a=b=c", {{"a", "b=c"}}},
             Case{"a+b=c+d%2B", {{"a b", "c d+"}}},
             Case{"%E2%80%A0=%41", {{"\xE2\x80\xA0", "A"}}},
             Case{"bad=%FF%FE&ok=%C3%A9",
                  {{"bad", "\xEF\xBF\xBD\xEF\xBF\xBD"}, {"ok", "\xC3\xA9"}}},
             Case{"x=%zz%", {{"x", "%zz%"}}},
         }) {
        EXPECT_EQ(url::parse_form_urlencoded(c.input), c.pairs) << c.input;
    }
}

TEST(FormUrlencoded, SerializesWithPlusForSpaceAndEncodesTheRest) {
    EXPECT_EQ(url::serialize_form_urlencoded({}), "");
    EXPECT_EQ(url::serialize_form_urlencoded({{"a b", "c+d&e=f"}, {"", ""}, {"*-._", "~!"}}),
              "a+b=c%2Bd%26e%3Df&=&*-._=%7E%21");
    EXPECT_EQ(url::serialize_form_urlencoded({{"\xC3\xA9", "\xE2\x80\xA0"}}), "%C3%A9=%E2%80%A0");
}

TEST(FormUrlencoded, SerializedPairsParseBackUnchanged) {
    const FormPairs pairs = {{"q", "a b&c=d"}, {"q", "+%"}, {"\xC3\xA9", ""}, {"", "x"}};
    EXPECT_EQ(url::parse_form_urlencoded(url::serialize_form_urlencoded(pairs)), pairs);
}

}  // namespace
