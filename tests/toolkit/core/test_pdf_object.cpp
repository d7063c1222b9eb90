// The object node, its parser and its serializer.
#include <gtest/gtest.h>

#include <set>

#include "toolkit/core/object_parser.h"
#include "toolkit/core/pdf_object.h"

namespace {

std::unique_ptr<PdfObject> parse(const std::string& text)
{
    auto node = std::make_unique<PdfObject>();
    node->ParseIndirectObject(text.data(), text.data() + text.size());
    return node;
}

std::string rewrite(const std::string& text)
{
    return parse(text)->ToText();
}

struct RoundTrip {
    const char* name;
    std::string input;
    std::string output;
};

const RoundTrip kRoundTrips[] = {
    {"dictionary", "1 0 obj\n<< /Type /Page /Count 2 >>\nendobj", "1 0 obj\n<<\n/Type/Page\n/Count 2\n>>\nendobj\n"},
    {"array_root", "7 0 obj [1 2] endobj", "7 0 obj\n\n[ 1 2]\nendobj\n"},
    {"values_in_array", "2 0 obj [/N (s) <0A> true null 1.5 3 0 R << /K 1 >>] endobj",
     "2 0 obj\n\n[/N(s)<0A> true null 1.5 3 0 R\n<<\n/K 1\n>>]\nendobj\n"},
    {"nested_values", "3 0 obj<</A<</B[1 0 R 2]>>/C(x\\)y)/D<ff>/E false/F null/G -0>>endobj",
     "3 0 obj\n<<\n/A<</B[ 1 0 R 2]\n>>\n/C (x\\)y)\n/D <ff>\n/E false\n/F null\n/G -0\n>>\nendobj\n"},
    {"name_body_kept_raw", "3 0 obj /Foo endobj", "3 0 obj\n/Foo \nendobj\n"},
    {"null_body_kept_raw", "3 0 obj null endobj", "3 0 obj\nnull \nendobj\n"},
    {"reference_body_kept_raw", "4 0 obj 12 0 R endobj", "4 0 obj\n12 0 R \nendobj\n"},
    {"real_body", "5 0 obj 3.5 endobj", "5 0 obj\n 3.5\nendobj\n"},
    {"negative_integer_body", "6 0 obj -4 endobj", "6 0 obj\n -4\nendobj\n"},
    {"string_body", "8 0 obj (a(b)c) endobj", "8 0 obj\n(a(b)c)\nendobj\n"},
    {"stream_crlf", "9 0 obj << /Length 3 >>\nstream\r\nabc\nendstream\nendobj",
     "9 0 obj\n<<\n/Length 3>>\nstream\nabc\nendstream\nendobj\n"},
    // Blanks between the keyword and its line end are not data; a Length
    // that ends the data only when they are makes them data.
    {"stream_blank_crlf", "9 0 obj << /Length 3 >>\nstream \r\nabc\nendstream\nendobj",
     "9 0 obj\n<<\n/Length 3>>\nstream\nabc\nendstream\nendobj\n"},
    {"stream_blanks_lf_no_length", "9 0 obj << /N 1 >>\nstream \t \nabc\nendstream\nendobj",
     "9 0 obj\n<<\n/N 1>>\nstream\nabc\nendstream\nendobj\n"},
    {"stream_blank_cr", "9 0 obj << /Length 4 >>\nstream\t\rabcd\nendstream\nendobj",
     "9 0 obj\n<<\n/Length 4>>\nstream\nabcd\nendstream\nendobj\n"},
    {"stream_blank_counted_by_length", "9 0 obj << /Length 5 >>\nstream \nabc\nendstream\nendobj",
     "9 0 obj\n<<\n/Length 5>>\nstream\n \nabc\nendstream\nendobj\n"},
    {"stream_blank_then_data", "9 0 obj << /Length 4 >>\nstream abc\nendstream\nendobj",
     "9 0 obj\n<<\n/Length 4>>\nstream\n abc\nendstream\nendobj\n"},
    // Stray bytes between the keyword and its line end, or a stray control
    // byte in its place, are no data where the Length ends the data only
    // without them; a printable byte in its place may be the data's own.
    {"stream_stray_bytes_before_lf", "9 0 obj << /Length 3 >>\nstreamx2\nabc\nendstream\nendobj",
     "9 0 obj\n<<\n/Length 3>>\nstream\nabc\nendstream\nendobj\n"},
    {"stream_stray_byte_for_lf", "9 0 obj << /Length 3 >>\nstream\x15" "abc\nendstream\nendobj",
     "9 0 obj\n<<\n/Length 3>>\nstream\nabc\nendstream\nendobj\n"},
    {"stream_printable_byte_for_lf", "9 0 obj << /Length 4 >>\nstream1abc\nendstream\nendobj",
     "9 0 obj\n<<\n/Length 4>>\nstream\n1abc\nendstream\nendobj\n"},
    {"stream_lf_no_eol", "9 0 obj << /Length 3 >>\nstream\nabcendstream endobj",
     "9 0 obj\n<<\n/Length 3>>\nstream\nabcendstream\nendobj\n"},
    // A Length that ends the data just before "endstream" keeps data holding the word.
    {"stream_holding_endstream", "9 0 obj << /Length 13 >>\nstream\nendstream abc\nendstream\nendobj",
     "9 0 obj\n<<\n/Length 13>>\nstream\nendstream abc\nendstream\nendobj\n"},
    {"comment_in_dictionary", "1 0 obj << /A 1 % note /B 2\n /C 3 >> endobj",
     "1 0 obj\n<<\n/A 1\n/C 3\n>>\nendobj\n"},
    // A comment is white space wherever it stands.
    {"comment_right_after_obj", "1 0 obj% note\n<< /Type /Catalog >>\nendobj", "1 0 obj\n<<\n/Type/Catalog\n>>\nendobj\n"},
    {"comment_lines_before_array", "7 0 obj\n%a\r\n%b\n[1 %c\n2] endobj", "7 0 obj\n\n[ 1 2]\nendobj\n"},
    {"comment_before_number_body", "5 0 obj %c\n3.5 endobj", "5 0 obj\n 3.5\nendobj\n"},
    {"comment_between_key_and_value", "1 0 obj << /A % c\n 1 /B %d\n/N /C %e\r[%f\n1 0 R] >> endobj",
     "1 0 obj\n<<\n/A 1\n/B/N/C[ 1 0 R]\n>>\nendobj\n"},
    // References across any white space; numbers past the int range are
    // the largest int, and a number counts by its first 63 digits only.
    {"reference_spacing_and_long_numbers",
     "4 0 obj [1\t0\tR 2\r\n5 R 3  0 R 99999999999999999999 0 R 1 123456789012 R " + std::string(69, '0') +
         "1 0 R 7 " + std::string(69, '0') + "1 R << /P 12\n0\nR /Q [8 0R] >> 9 0 R] endobj",
     "4 0 obj\n\n[ 1 0 R 2 5 R 3 0 R 2147483647 0 R 1 2147483647 R 0 0 R 7 0 R\n<<\n/P 12 0 R/Q[ 8 0R]\n>> 9 0 R]"
     "\nendobj\n"},
    {"signs_and_points", "1 0 obj [+5 .0 -.0 .5] endobj", "1 0 obj\n\n[ +5 .0 -.0 .5]\nendobj\n"},
    // Bodies that cannot be read to their end are written back unchanged.
    {"number_where_key_belongs", "1 0 obj << /A 1 2 >> endobj", "1 0 obj\n<< /A 1 2 >> \nendobj\n"},
    {"key_without_value", "1 0 obj << /A /B >> ] endobj", "1 0 obj\n<<\n/A/B\n>>\nendobj\n"},
    // Without "endstream", a Length whose data ends where the object's text
    // ends (at "endobj" or a misspelt keyword) is trusted.
    {"missing_endstream_length_fits", "1 0 obj << /Length 3 >> stream\nabc endobj",
     "1 0 obj\n<<\n/Length 3>>\nstream\nabcendstream\nendobj\n"},
    {"misspelt_endstream", "1 0 obj << /Length 3 >> stream\nabc\nendstrem\nendobj",
     "1 0 obj\n<<\n/Length 3>>\nstream\nabcendstream\nendobj\n"},
    // Stream data is written as a stream with its own "endstream" whatever
    // its end looks like: data whose keyword is lost or misspelt and whose
    // Length does not end it there runs to the object's "endobj" (less the
    // misspelt keyword), or to the header of the object after it; an
    // "endstream" past them is not this stream's.
    {"missing_endstream", "1 0 obj << /Length 30 >> stream\nabc endobj",
     "1 0 obj\n<<\n/Length 30>>\nstream\nabc endstream\nendobj\n"},
    {"endstream_misspelt_length_short", "1 0 obj << /Length 2 >> stream\nabc\nndstream\nendobj",
     "1 0 obj\n<<\n/Length 2>>\nstream\nabc\nendstream\nendobj\n"},
    {"endstream_misspelt_length_short_crlf", "1 0 obj << /Length 2 >> stream\r\nabc\r\nendstreaam\r\nendobj",
     "1 0 obj\n<<\n/Length 2>>\nstream\nabc\r\nendstream\nendobj\n"},
    {"endstream_misspelt_length_by_reference", "1 0 obj << /Length 9 0 R >> stream\nabc\nendsXream\nendobj",
     "1 0 obj\n<<\n/Length 9 0 R>>\nstream\nabc\nendstream\nendobj\n"},
    {"endstream_misspelt_by_length_next_object_after",
     "1 0 obj << /Length 3 >> stream\nabc\nndstream\nendobj\n2 0 obj << /Length 3 >> stream\nxyz\nendstream\nendobj",
     "1 0 obj\n<<\n/Length 3>>\nstream\nabcendstream\nendobj\n"},
    {"endstream_misspelt_next_object_after",
     "1 0 obj << /Length 9 0 R >> stream\nabc\nEndstream\nendobj\n2 0 obj << /Length 3 >> stream\nxyz\nendstream\nendobj",
     "1 0 obj\n<<\n/Length 9 0 R>>\nstream\nabc\nendstream\nendobj\n"},
    {"endstream_and_endobj_lost_next_object_after",
     "1 0 obj << /Length 9 0 R >> stream\nabc\nendstrem\n2 0 obj << /Length 3 >> stream\nxyz\nendstream\nendobj",
     "1 0 obj\n<<\n/Length 9 0 R>>\nstream\nabc\nendstream\nendobj\n"},
    // Data cut short before any end is not taken as a stream.
    {"stream_cut_short", "1 0 obj << /Length 9 0 R >> stream\nabc\nendstre", "1 0 obj\n<<\n/Length 9 0 R\n>>\nendobj\n"},
    // A dictionary never holds a key twice.  A key given twice keeps the
    // value given last; an array with no key of its own after a complete
    // entry is dropped, the entry kept; after a key given no value it is
    // that key's value.
    {"key_given_twice", "1 0 obj << /A 1 /B 2 /A (x) /B << /A 3 /A [4] >> >> endobj",
     "1 0 obj\n<<\n/A (x)\n/B<</A[ 4]\n>>\n>>\nendobj\n"},
    {"array_without_key", "1 0 obj << /R << /P >>[/PDF] /F 2 >> [/Q] /N /M [/S] >> endobj",
     "1 0 obj\n<<\n/R<<\n>>\n/F 2\n/N/M\n>>\nendobj\n"},
    {"array_after_key_without_value", "1 0 obj << /A >[/X] /B 1 >> endobj",
     "1 0 obj\n<</A[/X]\n/B 1\n>>\nendobj\n"},
    // Regular bytes glued to the keyword of the header are stray: the value
    // is read after them.  When none can be read there, the bytes are read
    // as the value.
    {"stray_byte_after_obj", "8 0 obj\xa1\n<< /Length 3 >>\nstream\nabc\nendstream\nendobj",
     "8 0 obj\n<<\n/Length 3>>\nstream\nabc\nendstream\nendobj\n"},
    {"stray_digit_glued_to_an_array", "7 0 obj9[1 2] endobj", "7 0 obj\n\n[ 1 2]\nendobj\n"},
    {"stray_bytes_before_a_number", "5 0 objx\xa1 %c\n3.5 endobj", "5 0 obj\n 3.5\nendobj\n"},
    {"stray_digit_alone", "5 0 obj9 endobj", "5 0 obj\n 9\nendobj\n"},
    {"stray_byte_before_an_unreadable_body", "1 0 obj\xa1 << /A 1 2 >> endobj",
     "1 0 obj\n\xa1 << /A 1 2 >> \nendobj\n"},
    {"obj_of_no_header", "1 objx [1] endobj", "1 0 obj\nx [1] \nendobj\n"},
    {"empty_body", "1 0 obj endobj", ""},
    {"no_obj_keyword", "just text", "-1 -1 obj\n<<\n>>\nendobj\n"},
    // Empty values: nothing of them is copied but their delimiters.
    {"open_string_after_obj", "obj(", "0 0 obj\n()\nendobj\n"},
    {"empty_strings", "1 0 obj << /A () /B <> >> endobj", "1 0 obj\n<<\n/A ()\n/B <>\n>>\nendobj\n"},
};

class ObjectRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ObjectRoundTrip, WritesTheExpectedText)
{
    EXPECT_EQ(rewrite(GetParam().input), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Texts, ObjectRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ObjectParser, BuildsTheTreeOfADictionary)
{
    auto root = parse("-5 2 obj\n<< /Type /Page /Kids [1 0 R 2] /S (a\\)b) /N null >>\nendobj");
    EXPECT_EQ(root->Kind(), KindDictionary);
    EXPECT_EQ(root->ObjectNumber(), 5);   // the magnitude of a negative header
    EXPECT_EQ(root->Generation(), 2);
    ASSERT_EQ(root->ChildCount(), 4);
    EXPECT_EQ(root->GetChild(0)->Kind(), KindName);
    EXPECT_EQ(root->GetChild(0)->Value(), "Page");
    PdfObject* kids = root->Find("Kids");
    ASSERT_EQ(kids->ChildCount(), 2);
    EXPECT_EQ(kids->GetChild(0)->Kind(), KindReference);
    EXPECT_EQ(kids->GetChild(0)->ObjectNumber(), 1);
    EXPECT_EQ(kids->GetChild(0)->Generation(), 0);
    EXPECT_EQ(kids->GetChild(1)->Kind(), KindInteger);
    EXPECT_EQ(root->Find("S")->Value(), "a\\)b");
    EXPECT_EQ(root->Find("N")->Kind(), KindNull);
    EXPECT_FALSE(root->ParseWasIncomplete());
}

TEST(ObjectParser, NumberKinds)
{
    auto root = parse("1 0 obj [1.0 3. -2.000 0.5 -0 12345678901234567890 9999999999 0 R] endobj");
    const PdfObjectKind kinds[] = {KindInteger, KindInteger, KindInteger, KindReal, KindInteger, KindReal,
                                   KindReference};
    ASSERT_EQ(root->ChildCount(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(root->GetChild(i)->Kind(), kinds[i]) << i;
    EXPECT_EQ(root->GetChild(0)->Value(), "1.0");
    // A reference to a number beyond the object numbers stays a reference the
    // table will not find, not a wrapped-around number.
    EXPECT_GT(root->GetChild(6)->ObjectNumber(), 1000000);
}

// Keys given again in a dictionary of many entries (found through a set
// of its keys), escaped or not, as values of every kind and as stray
// arrays: each key is held once, with the value given last.
TEST(ObjectParser, EachKeyOfALargeDictionaryIsHeldOnce)
{
    std::string body;
    for (int i = 0; i < 40; ++i)
        body += "/K" + std::to_string(i) + " " + std::to_string(i) + " ";
    body += "/K3 (three) /K#330 [30] /K3 (again) [/stray] /K0 << /A 1 >> /K39 7 0 R /K5 /Name /K5 null";
    auto root = parse("1 0 obj << " + body + " >> endobj");
    EXPECT_FALSE(root->ParseWasIncomplete());
    ASSERT_EQ(root->ChildCount(), 40);
    std::set<std::string> keys;
    for (int i = 0; i < root->ChildCount(); ++i)
        keys.insert(std::string(root->GetChild(i)->Key()));
    EXPECT_EQ(keys.size(), 40u);
    EXPECT_EQ(root->Find("K3")->Value(), "again");
    EXPECT_EQ(root->Find("K30")->Kind(), KindArray);
    EXPECT_EQ(root->Find("K0")->Kind(), KindDictionary);
    EXPECT_EQ(root->Find("K39")->Kind(), KindReference);
    EXPECT_EQ(root->Find("K5")->Kind(), KindNull);
    EXPECT_EQ(root->Find("K7")->Value(), "7");
}

TEST(ObjectParser, NestingIsLimitedWithoutLosingTheText)
{
    for (int depth : {kMaxNesting + 2, 100000}) {
        std::string body(static_cast<std::size_t>(depth), '[');
        body += std::string(static_cast<std::size_t>(depth), ']');
        std::string text = "1 0 obj\n" + body + "\nendobj";
        auto root = parse(text);
        EXPECT_TRUE(root->ParseWasIncomplete()) << depth;
        EXPECT_TRUE(root->KeptRawText()) << depth;
        EXPECT_EQ(root->ToText(), "1 0 obj\n" + body + "\n\nendobj\n") << depth;
    }
    std::string shallow = "1 0 obj " + std::string(200, '[') + std::string(200, ']') + " endobj";
    EXPECT_FALSE(parse(shallow)->ParseWasIncomplete());
}

TEST(ObjectParser, UnterminatedTokensStopAtTheEndOfTheText)
{
    for (const char* text : {"1 0 obj << /A (open", "1 0 obj [<41", "1 0 obj << /A [1 2", "1 0 obj (a\\"}) {
        auto root = parse(text);
        EXPECT_EQ(root->ObjectNumber(), 1) << text;
        root->ToText();
    }
}

TEST(PdfObjectNode, FindIsDepthFirstAndIgnoresTheNodesOwnKey)
{
    auto root = parse("1 0 obj << /A << /Type /X >> /Type /Y >> endobj");
    EXPECT_EQ(root->Find("Type")->Value(), "X");
    EXPECT_EQ(root->Find("A")->Find("A"), nullptr);
    EXPECT_EQ(root->Find("Type")->Find("Type"), nullptr);
    EXPECT_EQ(root->GetValueOf("Missing"), "");
    // Removing a key found in a nested dictionary removes it there.
    EXPECT_EQ(root->RemoveKey("Type"), 1);
    EXPECT_EQ(root->Find("A")->ChildCount(), 0);
    EXPECT_EQ(root->Find("Type")->Value(), "Y");
}

// An integer's value is the integer its text starts with, however it is
// written: a plain run of digits, or a longer, signed or spaced one.
TEST(PdfObjectNode, IntegerValueIsTheIntegerItsTextStartsWith)
{
    const struct {
        const char* text;
        long long value;
    } cases[] = {
        {"0", 0},
        {"007", 7},
        {"2174", 2174},
        {"999999999999999999", 999999999999999999},
        {"9223372036854775807", INT64_MAX},
        {"99999999999999999999", INT64_MAX},
        {"-7", -7},
        {"+5", 5},
        {" 12", 12},
        {"12 0 R", 12},
        {"3.9", 3},
        {"5x", 5},
        {"x", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PdfObject node;
        node.SetValue(c.text);
        EXPECT_EQ(node.GetInteger(), c.value);
    }
}

TEST(PdfObjectNode, ValueReadingAndComparison)
{
    auto root = parse("1 0 obj << /F /FlateDecode /R 12 0 R /H 1.5 /N -7 /L " + std::string(100, '9') + " >> endobj");
    EXPECT_EQ(root->FindValue("Flate"), root->Find("F"));
    EXPECT_EQ(root->FindValue("FlateDecodeX"), nullptr);
    EXPECT_EQ(root->FindValueContaining("flatedec"), root->Find("F"));
    EXPECT_EQ(root->Find("R")->GetInteger(), 12);
    EXPECT_EQ(root->Find("H")->GetInteger(), 1);
    EXPECT_DOUBLE_EQ(root->Find("H")->GetReal(), 1.5);
    EXPECT_EQ(root->Find("N")->GetInteger(), -7);
    EXPECT_EQ(root->Find("L")->GetInteger(), INT64_MAX);   // saturates instead of overflowing
    PdfObject image;
    image.SetValue("Ima");
    EXPECT_EQ(image.ValueEquals("Image"), 1);
    image.SetValue("Image");
    EXPECT_EQ(image.ValueEquals("Image"), 1);
    EXPECT_EQ(image.ValueEquals("Ima"), 0);
    EXPECT_LT(image.CompareValue("Imagf"), 0);
    EXPECT_GT(image.CompareValue("Imag"), 0);
    EXPECT_EQ(image.CompareValue("Image"), 0);
    PdfObject text;
    text.SetValue("(abc)def");
    EXPECT_EQ(text.GetText(), "abc");
}

TEST(PdfObjectNode, BuildingAndRemovingChildren)
{
    PdfObject root;
    root.SetObjectNumber(4);
    root.SetGeneration(0);
    root.AddChild("Type", "XObject", KindName);
    root.AddInteger("Width", 640);
    root.AddReal("Scale", 0.5);
    root.InsertInteger(0, "First", 1);
    PdfObject* array = root.AddChild("Box", "", KindArray);
    array->AddInteger("", 0);
    array->AddChild("", "7 0 R", KindReference, 7, 0);
    root.SetStreamData("", "xyz\n", 4);
    EXPECT_EQ(root.Kind(), KindStream);
    EXPECT_EQ(array->IndexInParent(), 4);
    EXPECT_EQ(root.ChildAt(99), nullptr);
    EXPECT_EQ(root.GetChild(-1), nullptr);
    EXPECT_EQ(root.ToText(),
              "4 0 obj\n<<\n/First 1\n/Type/XObject\n/Width 640\n/Scale 0.500000/Box[ 0 7 0 R]>>\nstream\nxyz\nendstream\nendobj\n");
    EXPECT_EQ(root.SetIntegerOf("Width", 320), 1);
    EXPECT_EQ(root.GetValueOf("Width"), "320");
    EXPECT_EQ(root.SetValueOf("Nope", "1"), 0);
    EXPECT_EQ(root.RemoveAt(0), 1);
    EXPECT_EQ(root.GetChild(0)->Key(), "Type");
    EXPECT_EQ(root.RemoveChild(nullptr), 0);
    EXPECT_EQ(root.FreeChildren(), 1);
    EXPECT_EQ(root.ChildCount(), 0);
    EXPECT_EQ(root.FreeChildren(), 0);
}

TEST(PdfObjectNode, PendingTextIsParsedOnFirstUseOnly)
{
    std::string text = "3 0 obj << /A 1 >> endobj";
    PdfObject node;
    auto buffer = std::make_unique<ByteBuffer>();
    buffer->Attach(text.data(), text.size());
    node.SetPendingText(std::move(buffer));
    EXPECT_FALSE(node.IsParsed());
    EXPECT_EQ(node.ObjectNumber(), 3);
    EXPECT_TRUE(node.IsParsed());
    EXPECT_FALSE(node.HasPendingText());
    EXPECT_EQ(node.GetValueOf("A"), "1");
    PdfObject unused;
    auto other = std::make_unique<ByteBuffer>();
    other->AppendStdString(text);
    unused.SetPendingText(std::move(other));   // released unparsed with the node
}

} // namespace
