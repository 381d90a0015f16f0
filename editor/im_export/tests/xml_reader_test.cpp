/*
 * Compares what the reader reports with expected text for small documents. One helper pulls events
 * until the reader signals the end or an error and renders them as lines, so a table row needs
 * just a document and its lines. An error lands after the events delivered before it, so a row
 * also pins how far reading got. Nesting depth and repeated calls after a failure are tested
 * apart, since the first needs generated input and the second calls the reader directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "velmora/im_export/musicxml/xml_reader.hpp"

namespace velmora::im_export::musicxml {
namespace {

// Every event of a document as one line each ("<a x='1'>", "<b/>", "</a>",
// "'text'", attributes flagged malformed with "!"), or the error text.
std::string events_of(std::string_view document) {
    XmlReader reader(document);
    std::string out;
    for (;;) {
        // The result has two layers: a failed outer one is an error, an empty inner one is the end
        // of the document. The event therefore sits behind two dereferences.
        auto next = reader.next();
        if (!next) {
            return out + next.error().display();
        }
        if (!*next) {
            return out;
        }
        const XmlEvent& e = **next;
        switch (e.kind) {
            case XmlEventKind::Text:
                out += "'" + std::string(e.text) + "'";
                break;
            case XmlEventKind::EndTag:
                out += "</" + std::string(e.name) + ">";
                break;
            case XmlEventKind::StartTag:
            case XmlEventKind::EmptyTag:
                out += "<" + std::string(e.name);
                for (const RawAttribute& a : e.attributes) {
                    // The flag goes before the name even when the name is empty, so a bare `"q"`
                    // comes out as `!='q'`. Values are printed in single quotes whatever quotes
                    // the document used.
                    out += " " + std::string(a.malformed ? "!" : "") + std::string(a.name) + "='" +
                           std::string(a.value) + "'";
                }
                out += e.kind == XmlEventKind::EmptyTag ? "/>" : ">";
                break;
        }
        // One line per event makes a split text run visible: two runs would give two quoted lines
        // instead of one.
        out += "\n";
    }
}

struct ReaderCase {
    // Becomes part of the gtest test name, so it must be unique and made of letters and digits.
    const char* name;
    std::string_view document;
    std::string_view events;
};

class xml_reader : public testing::TestWithParam<ReaderCase> {};

TEST_P(xml_reader, Events) {
    EXPECT_EQ(events_of(GetParam().document), GetParam().events);
}

// Expected columns count from 1 and point at the start of the offending construct: in
// `<a>&#0;</a>` the three characters of `<a>` put the reference at column 4. Errors found at the
// end of input point one past the last character, as with `<a><b>`, six characters long and
// reported at column 7.
const ReaderCase kCases[] = {
    {"References", "<a>&lt;&gt;&amp;&apos;&quot; &#65;&#x42;&#x1F600;</a>",
     "<a>\n'<>&'\" AB\xF0\x9F\x98\x80'\n</a>\n"},
    {"CdataBelongsToTheRun", "<a> x <![CDATA[<b>&amp;]]> y </a>", "<a>\n'x <b>&amp; y'\n</a>\n"},
    {"EmptyVersusStartTags", "<a><b/><b></b><c x='1'/></a>",
     "<a>\n<b/>\n<b>\n</b>\n<c x='1'/>\n</a>\n"},
    {"TextAroundACommentIsOneRun", "<a>one <!-- two --> three<?pi x?>four</a>",
     "<a>\n'one  threefour'\n</a>\n"},
    {"WhiteSpaceRunsAreDropped", "<a>\n  <b> \t</b>\r\n</a>", "<a>\n<b>\n</b>\n</a>\n"},
    {"NoBreakSpaceIsKept", "<a>\xC2\xA0x\xC2\xA0</a>", "<a>\n'\xC2\xA0x\xC2\xA0'\n</a>\n"},
    {"TextAfterAnEndTag", "<a><b>x</b>y</a>", "<a>\n<b>\n'x'\n</b>\n'y'\n</a>\n"},
    {"DeclarationDoctypeAndSubsetSkipped",
     "<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\" [\n"
     "  <!ENTITY foo \"]>bar\"> <!-- ] --> <?p ]?>\n]>\n<a>x</a>\n<!-- after -->\n",
     "<a>\n'x'\n</a>\n"},
    {"SubsetEntityInTextIsAnError", "<!DOCTYPE a [<!ENTITY foo \"bar\">]><a>&foo;</a>",
     "<a>\nXML error at line 1, column 38: undefined entity `&foo;`"},
    {"AttributesStayRaw", "<a v=\"&#121;es\" w='&foo;' p:x = \"1>2\"/>",
     "<a v='&#121;es' w='&foo;' p:x='1>2'/>\n"},
    {"MalformedAttributesAreFlagged", "<a b c=d e=\"1\" \"q\" f=\"<\" />",
     "<a !b='' !c='d' e='1' !='q' !f='<'/>\n"},
    {"NamesKeepTheirPrefix", "<x:a><x:b/></x:a>", "<x:a>\n<x:b/>\n</x:a>\n"},
    {"MismatchedEndTag", "<a>\n <b></c></a>",
     "<a>\n<b>\nXML error at line 2, column 5: end tag `</c>` does not match `<b>`"},
    {"UnclosedElement", "<a><b>",
     "<a>\n<b>\nXML error at line 1, column 7: element `<b>` is not closed"},
    {"NulReferenceIsAnError", "<a>&#0;</a>",
     "<a>\nXML error at line 1, column 4: invalid character reference `&#0;`"},
    {"SurrogateReferenceIsAnError", "<a>&#xD800;</a>",
     "<a>\nXML error at line 1, column 4: invalid character reference `&#xD800;`"},
    {"UnclosedReference", "<a>&amp</a>",
     "<a>\nXML error at line 1, column 4: reference is not closed by `;`"},
    {"UnclosedCdata", "<a><![CDATA[x</a>",
     "<a>\nXML error at line 1, column 4: CDATA section is not closed"},
    {"TextOutsideTheRoot", "x<a/>", "XML error at line 1, column 1: text outside the root element"},
    {"SecondRoot", "<a/><b/>",
     "<a/>\nXML error at line 1, column 5: content after the root element"},
    {"NoRoot", "<!-- only -->", "XML error at line 1, column 14: the document has no root element"},
    {"UnclosedTag", "<a b='1'", "XML error at line 1, column 1: tag `<a` is not closed"},
};

INSTANTIATE_TEST_SUITE_P(Cases, xml_reader, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(xml_reader_depth, TwoHundredFiftySixLevelsReadButNotMore) {
    const auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) {
            text += "<a>";
        }
        for (int i = 0; i < depth; ++i) {
            text += "</a>";
        }
        return text;
    };
    // These documents hold nothing but `a` tags, so the word can come only from an error text.
    EXPECT_EQ(events_of(nested(256)).find("error"), std::string::npos);
    // The 256 accepted start tags take 256 × 3 = 768 characters, which puts the refused one at
    // column 769. Their event lines come first, hence the comparison of the ending alone.
    EXPECT_TRUE(
        events_of(nested(257))
            .ends_with("XML error at line 1, column 769: elements nested deeper than 256 levels"));
}

TEST(xml_reader_depth, StaysAtTheFirstError) {
    XmlReader reader("<a></b>");
    ASSERT_TRUE(reader.next().has_value());
    const auto first = reader.next();
    ASSERT_FALSE(first.has_value());
    // Asking again after a failure must repeat the same error, not resume behind the bad tag.
    EXPECT_EQ(reader.next().error(), first.error());
}

}  // namespace
}  // namespace velmora::im_export::musicxml
