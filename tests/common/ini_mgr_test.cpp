/*
 * Tests the settings model CIniMgr and its hash map StringMap17 on texts handed to it directly,
 * with no file read. A parameterized suite checks which sections, keys and values the parse rules
 * keep. Other tests check that GetInt reads like wtoi, that an empty text is never parsed, that a
 * text is parsed once however many calls follow, and that a second text merges into the tables.
 * They also check that writes rebuild the text in bucket order with CRLF line ends, and that
 * StringMap17 keeps its enumeration order and entries through a move.
 */
#include "Common/IniMgr.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// A model that has been given a text (as the loader gives it).
struct Model : CIniMgr {
  // SetText runs in the constructor body; the default constructor leaves the model without text,
  // as an unloaded model.
  explicit Model(const std::wstring& text) { SetText(text); }
  Model() = default;
};

// The name becomes the test's suffix through the lambda passed to INSTANTIATE_TEST_SUITE_P, so it
// may hold only letters, digits and underscores.
struct LookupCase {
  const char* name;
  std::wstring text;
  const wchar_t* section;
  const wchar_t* key;
  std::wstring value;  // "<default>" when the lookup must miss
};

class IniLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(IniLookup, FindsWhatTheParseRulesKeep) {
  const LookupCase& c = GetParam();
  Model model(c.text);
  // The "<default>" fallback tells a miss apart from a found empty value, as in the empty_key and
  // empty_section_name cases.
  EXPECT_EQ(model.GetString(c.section, c.key, L"<default>"), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Common, IniLookup,
    testing::Values(
        LookupCase{"section_trimmed_unquoted_lowered", L"[ \"Common\" ]\nKey=v", L"COMMON", L"key", L"v"},
        LookupCase{"section_merged_across_case", L"[Proxy]\na=1\n[PROXY]\nb=2", L"proxy", L"a", L"1"},
        LookupCase{"leading_brackets_removed", L"[[[x]]\nk=v", L"x", L"k", L"v"},
        LookupCase{"text_after_bracket_ignored", L"[x] trailing = junk\nk=v", L"x", L"k", L"v"},
        LookupCase{"empty_section_name", L"[]\nk=v", L"", L"k", L"v"},
        LookupCase{"bracket_without_close_is_a_key", L"[s]\n[abc=1", L"s", L"[abc", L"1"},
        LookupCase{"second_equals_kept", L"[s]\nurl=http://h/?a=b", L"s", L"url", L"http://h/?a=b"},
        LookupCase{"quoted_value_keeps_inner_spaces", L"[s]\nk = \" a b \" ", L"s", L"k", L" a b "},
        LookupCase{"all_quotes_stripped", L"[s]\nk=\"\"v\"\"\"", L"s", L"k", L"v"},
        LookupCase{"inner_quotes_kept", L"[s]\nk=a\"b", L"s", L"k", L"a\"b"},
        LookupCase{"semicolon_inside_value", L"[s]\nk=v;x", L"s", L"k", L"v;x"},
        LookupCase{"comment_line", L"[s]\n  ;k=v", L"s", L"k", L"<default>"},
        LookupCase{"line_without_equals", L"[s]\nk", L"s", L"k", L"<default>"},
        LookupCase{"empty_key", L"[s]\n=v", L"s", L"", L"v"},
        LookupCase{"last_occurrence_wins", L"[s]\nk=1\nK=2", L"s", L"k", L"2"},
        LookupCase{"value_case_kept", L"[s]\nk=MiXeD", L"s", L"k", L"MiXeD"},
        LookupCase{"crlf_lines", L"[s]\r\nk=v\r\n\r\nj=w\r\n", L"s", L"j", L"w"},
        LookupCase{"keys_before_first_section_dropped", L"k=v\n[s]", L"", L"k", L"<default>"},
        LookupCase{"ideographic_space_trimmed", L"[s]\n\u3000k\u3000=\u3000v\u3000", L"s", L"k", L"v"},
        LookupCase{"missing_section", L"[s]\nk=v", L"t", L"k", L"<default>"},
        LookupCase{"non_ascii_not_folded", L"[\u00C4]\nk=v", L"\u00E4", L"k", L"<default>"}),
    [](const auto& param) { return std::string(param.param.name); });

// Traced: "8080abc" stops at the first non-digit, "  7" skips leading spaces, out-of-range numbers
// clamp to INT_MAX or INT_MIN, and a missing key or section gives 0.
TEST(IniMgr, GetIntReadsLikeWtoi) {
  Model model(L"[s]\nletters=abc\nneg=-42\nport=8080abc\nspace=  7\nbig=99999999999\n"
              L"small=-99999999999\nplus=+5");
  EXPECT_EQ(model.GetInt(L"s", L"letters"), 0);
  EXPECT_EQ(model.GetInt(L"s", L"neg"), -42);
  EXPECT_EQ(model.GetInt(L"s", L"port"), 8080);
  EXPECT_EQ(model.GetInt(L"s", L"space"), 7);
  EXPECT_EQ(model.GetInt(L"s", L"big"), INT_MAX);
  EXPECT_EQ(model.GetInt(L"s", L"small"), INT_MIN);
  EXPECT_EQ(model.GetInt(L"s", L"plus"), 5);
  EXPECT_EQ(model.GetInt(L"s", L"absent"), 0);
  EXPECT_EQ(model.GetInt(L"absent", L"k"), 0);
}

TEST(IniMgr, EmptyTextAnswersDefaultsWithoutParsing) {
  struct Counting : CIniMgr {
    // The override counts each parse and still calls the base, so the tables are filled as usual.
    void ParseLines(std::vector<std::wstring>& lines) override {
      ++calls;
      CIniMgr::ParseLines(lines);
    }
    int calls = 0;
  } model;
  EXPECT_EQ(model.GetString(L"s", L"k", L"dflt"), L"dflt");
  EXPECT_EQ(model.GetString(L"s", L"k", nullptr), L"");
  EXPECT_EQ(model.GetInt(L"s", L"k"), 0);
  // No parse happened: an empty text answers every read with its default, and a null default reads
  // as an empty string.
  EXPECT_EQ(model.calls, 0);
}

TEST(IniMgr, ParsesAtMostOncePerText) {
  struct Counting : CIniMgr {
    void ParseLines(std::vector<std::wstring>& lines) override {
      ++calls;
      CIniMgr::ParseLines(lines);
    }
    int calls = 0;
  } model;
  model.SetText(L"[s]\nk=v");
  model.GetString(L"s", L"k", nullptr);
  model.GetInt(L"s", L"k");
  model.WriteString(L"s", L"j", L"w");
  // One SetText followed by two reads and a write costs a single parse.
  EXPECT_EQ(model.calls, 1);
}

// The second SetText adds to the tables instead of replacing them, so x from the first text is
// still found.
TEST(IniMgr, NewTextIsMergedIntoTheTablesItHolds) {
  Model model(L"[a]\nx=1");
  model.SetText(L"y=2\n[b]\nz=3");
  EXPECT_EQ(model.GetString(L"a", L"x", nullptr), L"1");
  EXPECT_EQ(model.GetString(L"a", L"y", nullptr), L"2");  // before the first section: the old one
  EXPECT_EQ(model.GetString(L"b", L"z", nullptr), L"3");
}

// Rebuilding drops comment and blank lines, lower-cases section and key names, writes "key=value"
// without spaces and ends lines with CRLF; a write to a missing section creates it, and each write
// returns 1.
TEST(IniMgr, WritesRebuildTheText) {
  Model model(L"; comment\n\n[Common]\nMaster_URL = http://x/\n");
  EXPECT_EQ(model.GetString(L"proxy", L"use", L"none"), L"none");
  EXPECT_EQ(model.WriteInt(L"Proxy", L"USE", 1), 1);
  EXPECT_EQ(model.WriteString(L"proxy", L"passwd", L" p=w;\"d "), 1);
  // After a write the stored text equals BuildText, so reading GetText needs no further step.
  EXPECT_EQ(model.GetText(), model.BuildText());
  EXPECT_EQ(model.GetText(),
            L"[proxy]\r\nuse=1\r\npasswd= p=w;\"d \r\n"
            L"[common]\r\nmaster_url=http://x/\r\n");
  EXPECT_EQ(model.GetString(L"PROXY", L"Passwd", nullptr), L" p=w;\"d ");
  // A second parse of the rebuilt text trims what the write kept.
  Model reread(model.GetText());
  EXPECT_EQ(reread.GetString(L"proxy", L"passwd", nullptr), L"p=w;\"d");
}

// Any null argument makes WriteString return 0 without touching the text; a null section in
// GetString gives the default.
TEST(IniMgr, NullArgumentsChangeNothing) {
  Model model(L"[s]\nk=v\n");
  const std::wstring before = model.GetText();
  EXPECT_EQ(model.WriteString(L"s", L"k", nullptr), 0);
  EXPECT_EQ(model.WriteString(nullptr, L"k", L"x"), 0);
  EXPECT_EQ(model.WriteString(L"s", nullptr, L"x"), 0);
  EXPECT_EQ(model.GetText(), before);
  EXPECT_EQ(model.GetString(L"s", L"k", nullptr), L"v");
  EXPECT_EQ(model.GetString(nullptr, L"k", L"d"), L"d");
}

// A line break in a written setting would read back as other sections and keys (a password
// pasted into the proxy dialog, say): such a write is refused and changes nothing.
TEST(IniMgr, ALineBreakInASettingIsRefused) {
  Model model(L"[proxy]\nuse=0\n");
  const std::wstring before = model.GetText();
  EXPECT_EQ(model.WriteString(L"proxy", L"passwd", L"pw\r\n[proxy]\r\nuse=7"), 0);
  EXPECT_EQ(model.WriteString(L"proxy", L"addr", L"host\n[NotSupportOS_XP]"), 0);
  // Key and section names are checked as well as values, and a lone CR is refused as a LF is.
  EXPECT_EQ(model.WriteString(L"proxy", L"pass\rwd", L"x"), 0);
  EXPECT_EQ(model.WriteString(L"pro\nxy", L"passwd", L"x"), 0);
  EXPECT_EQ(model.GetText(), before);
  EXPECT_EQ(model.GetString(L"proxy", L"use", nullptr), L"0");
}

// Sections without keys, even the empty name, come back as bare headers, and the newly written
// section follows them.
TEST(IniMgr, EmptySectionsAndTheEmptyNameAreWrittenBack) {
  Model model(L"[]\n[lonely]\n");
  model.WriteString(L"a", L"k", L"v");
  EXPECT_EQ(model.GetText(), L"[]\r\n[lonely]\r\n[a]\r\nk=v\r\n");
}

TEST(IniMgr, RebuildFollowsTheSeventeenBuckets) {
  // Buckets by h = h * 33 + unit, mod 17: "ab" 1, "q" 11, "a" 12, "r" 12, "b" 13.
  // Within a bucket the newer entry comes first.
  Model model(L"[b]\n[a]\n[r]\n[q]\n[ab]\nr=1\na=2\nq=3\n");
  model.WriteString(L"b", L"x", L"y");
  // Traced: sections in bucket order ab (1), q (11), r then a (12, r being newer), b (13); the
  // keys of [ab] come out q (11), then a before the older r (12).
  EXPECT_EQ(model.GetText(), L"[ab]\r\nq=3\r\na=2\r\nr=1\r\n[q]\r\n[r]\r\n[a]\r\n[b]\r\nx=y\r\n");
  // 97 * 33 + 98 = 3299, which is 1 mod 17; the equality also shows the hash starts from zero.
  EXPECT_EQ(StringMap17<int>::Hash(L"ab"), 97u * 33u + 98u);
  EXPECT_EQ(StringMap17<int>::Hash(L"\U0001F512"), 0xD83Du * 33u + 0xDD12u);  // UTF-16 units
}

TEST(StringMap17, ManyEntriesKeepTheBucketOrderAndAreFoundAfterAMove) {
  constexpr int kEntries = 5000;
  StringMap17<int> map;
  // Obtain creates the entry on a miss and returns a reference to its value, so assignment fills
  // it.
  for (int i = 0; i < kEntries; ++i) map.Obtain(L"name" + std::to_wstring(i)) = i;
  map.Obtain(L"name7") = -7;  // an existing entry is reused, not added again
  EXPECT_EQ(map.Size(), static_cast<std::size_t>(kEntries));

  // Enumeration: buckets in order, and within a bucket the later entry first.
  std::uint32_t last_bucket = 0;
  int last_in_bucket = kEntries;
  int visited = 0;
  map.ForEach([&](const std::wstring& name, int value) {
    const std::uint32_t bucket = StringMap17<int>::Hash(name) % StringMap17<int>::kBuckets;
    // Dropping the "name" prefix recovers the insertion index, which is what the chain order is
    // checked against.
    const int order = std::stoi(name.substr(4));
    // An ASSERT inside the lambda returns from the lambda only, so enumeration goes on after a
    // failure.
    ASSERT_GE(bucket, last_bucket) << "bucket order broken at " << visited;
    // Each new bucket resets the bound above every index, so its first entry always passes the
    // chain check.
    if (bucket != last_bucket) last_in_bucket = kEntries;
    EXPECT_LT(order, last_in_bucket) << "chain order broken at " << visited;
    EXPECT_EQ(value, order == 7 ? -7 : order);
    last_bucket = bucket;
    last_in_bucket = order;
    ++visited;
  });
  EXPECT_EQ(visited, kEntries);

  StringMap17<int> moved = std::move(map);
  // Every 97th entry is sampled after the move to show the moved-to map still finds them with
  // their values.
  for (int i = 0; i < kEntries; i += 97) {
    const int* value = moved.Find(L"name" + std::to_wstring(i));
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(*value, i == 7 ? -7 : i);
  }
  EXPECT_EQ(moved.Find(L"Name1"), nullptr);  // names match exactly; the model lower-cases them
  // Assigning an empty map discards every entry, leaving size 0.
  moved = StringMap17<int>{};
  EXPECT_EQ(moved.Find(L"name1"), nullptr);
  EXPECT_EQ(moved.Size(), 0u);
}

}  // namespace
