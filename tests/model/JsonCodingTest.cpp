/*
 * Pins the text forms that stored JSON depends on: UUIDs and dates, the strict and lenient ways to
 * read an object's members, the exact bytes a node tree is written as, and number parsing and
 * formatting. Reading goes from Qt's parsed values through a reader that throws JsonDecodeError;
 * writing goes from a JsonNode tree to bytes or back to Qt values, and throws JsonEncodeError for
 * a number JSON has no form for. The number tests change the process-wide C locale and must put it
 * back.
 */
#include "model/JsonCoding.h"
#include "model/JsonNode.h"
#include "model/Numbers.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>

TEST(JsonCoding, UuidTextIsCanonicalUpperCaseAndReadInEitherCase)
{
    const QString lower = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    const QUuid id = QUuid::fromString(lower);
    EXPECT_EQ(json::uuidText(id), lower.toUpper());
    EXPECT_EQ(json::parseUuid(lower), id);
    EXPECT_EQ(json::parseUuid(lower.toUpper()), id);
    // In order: empty, in braces, without hyphens, with a last digit that is not hexadecimal, and
    // with an underscore for the first hyphen. QUuid's own parser takes the braced form, so the
    // stricter rule is the coding's own.
    for (const char* bad : { "", "{3f2504e0-4f89-11d3-9a0c-0305e82c3301}", "3f2504e04f8911d39a0c0305e82c3301",
             "3f2504e0-4f89-11d3-9a0c-0305e82c330g", "3f2504e0_4f89-11d3-9a0c-0305e82c3301" })
        EXPECT_FALSE(json::parseUuid(QString::fromLatin1(bad))) << bad;
}

TEST(JsonCoding, DatesAreWholeSecondUtc)
{
    // The 123 ms are dropped: 1700000000123 ms is written as the second 1700000000.
    const QDateTime withFraction = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    EXPECT_EQ(json::dateText(withFraction), QStringLiteral("2023-11-14T22:13:20Z"));
    EXPECT_EQ(json::parseDate(QStringLiteral("2023-11-14T22:13:20Z"))->toSecsSinceEpoch(), 1700000000);
    // An offset is applied: 23:13:20 at +01:00 is 22:13:20 UTC, the same instant as the line
    // above.
    EXPECT_EQ(json::parseDate(QStringLiteral("2023-11-14T23:13:20+01:00"))->toSecsSinceEpoch(), 1700000000);
    // The second text is a full date and time but names no zone; it is refused rather than taken
    // as local time or UTC.
    for (const char* bad : { "2023-11-14", "2023-11-14T22:13:20", "yesterday", "" })
        EXPECT_FALSE(json::parseDate(QString::fromLatin1(bad))) << bad;
}

TEST(JsonCoding, ReaderRules)
{
    const QJsonValue value = QJsonDocument::fromJson(R"({"a": 1, "b": null, "c": "x", "d": 2.5})").object();
    const json::ObjectReader reader(value, QStringLiteral("T"));
    EXPECT_EQ(reader.requiredInteger(QStringLiteral("a")), 1);
    EXPECT_THROW(reader.requiredInteger(QStringLiteral("b")), JsonDecodeError);   // null
    EXPECT_THROW(reader.requiredInteger(QStringLiteral("missing")), JsonDecodeError);
    EXPECT_THROW(reader.requiredInteger(QStringLiteral("c")), JsonDecodeError);   // wrong type
    EXPECT_THROW(reader.requiredInteger(QStringLiteral("d")), JsonDecodeError);   // not whole
    // The element decoder that optional and tolerant apply to a member; it throws on a wrong type,
    // and the two differ in what they make of that.
    const auto integer = [](const QJsonValue& v) { return json::toInteger(v, QStringLiteral("x")); };
    // For an optional member null and absent mean the same, no value. A member that is present
    // with the wrong type still throws, so damaged data is not mistaken for missing data.
    EXPECT_FALSE(reader.optional(QStringLiteral("b"), integer));
    EXPECT_FALSE(reader.optional(QStringLiteral("missing"), integer));
    EXPECT_THROW(reader.optional(QStringLiteral("c"), integer), JsonDecodeError);
    // tolerant turns the decode error into the given fallback, here 7, and still returns a good
    // value when there is one.
    EXPECT_EQ(reader.tolerant(QStringLiteral("c"), qint64(7), integer), 7);
    EXPECT_EQ(reader.tolerant(QStringLiteral("a"), qint64(7), integer), 1);
    EXPECT_THROW(json::ObjectReader(QJsonValue(QJsonArray()), QStringLiteral("T")), JsonDecodeError);
}

TEST(JsonNode, KeepsMemberOrderAndWritesExactly)
{
    JsonNode node = JsonNode::object();
    node.insert(QStringLiteral("zeta"), 1);
    node.insert(QStringLiteral("alpha"), QStringLiteral("a/b \"q\"\n"));
    node.insert(QStringLiteral("mid"), 0.5);
    node.insert(QStringLiteral("list"), JsonNode::array().append(true).append(JsonNode()));
    EXPECT_EQ(node.toCompactJson(), QByteArray(R"({"zeta":1,"alpha":"a/b \"q\"\n","mid":0.5,"list":[true,null]})"));
    // These options sort the members by key and escape the slash as \/, where the compact form
    // above keeps insertion order and a plain slash.
    EXPECT_EQ(node.toJson({ false, true, true }),
        QByteArray(R"({"alpha":"a\/b \"q\"\n","list":[true,null],"mid":0.5,"zeta":1})"));
    const QByteArray pretty = node.toJson();
    EXPECT_TRUE(pretty.startsWith("{\n  \"zeta\" : 1,\n"));
    // What we write reads back as the same value.
    EXPECT_EQ(QJsonDocument::fromJson(pretty).object(), node.toJsonValue().toObject());
}

TEST(JsonNode, RefusesNumbersThatJsonCannotHold)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* shown;
    };
    // NaN is shown without a sign even when its sign bit is set; infinity keeps its sign.
    for (const Case& c : { Case { std::nan(""), "NaN" }, Case { -std::nan(""), "NaN" }, Case { inf, "infinity" },
             Case { -inf, "-infinity" } }) {
        SCOPED_TRACE(c.shown);
        JsonNode thresholds = JsonNode::object();
        thresholds.insert(QStringLiteral("cpuWarning"), 70.0);
        thresholds.insert(QStringLiteral("cpuCritical"), c.value);
        JsonNode server = JsonNode::object();
        server.insert(QStringLiteral("thresholds"), thresholds);
        // The empty object comes first so that the faulty server sits at index 1, which proves
        // that the path counts array elements. The finite cpuWarning beside the bad value must not
        // be the one named.
        const JsonNode file = JsonNode::array().append(JsonNode::object()).append(server);
        const QString path = QStringLiteral("[1].thresholds.cpuCritical");

        // Every way out refuses, naming the value; none writes null.
        for (const auto& write : std::initializer_list<std::function<void()>> {
                 [&] { file.toJson(); }, [&] { file.toCompactJson(); }, [&] { file.toJson({ true, true, true }); },
                 [&] { file.toJsonValue(); } }) {
            // Caught by hand because EXPECT_THROW would not give access to the error's path and
            // description.
            try {
                write();
                ADD_FAILURE() << "written";
            } catch (const JsonEncodeError& error) {
                EXPECT_EQ(error.path(), path);
                EXPECT_TRUE(error.description().contains(path)) << error.description().toStdString();
                EXPECT_TRUE(error.description().contains(QLatin1String(c.shown))) << error.description().toStdString();
            }
        }
        // A bare number with no container around it is refused as well.
        EXPECT_THROW(JsonNode(c.value).toJson(), JsonEncodeError);
    }
    // The largest finite values are written and read back exactly.
    for (double finite : { std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
             std::numeric_limits<double>::denorm_min() }) {
        // max is about 1.8e308 and denorm_min about 4.9e-324; too few digits in the text would
        // read back as another value, or as infinity or zero.
        const QByteArray text = JsonNode::array().append(finite).toCompactJson();
        EXPECT_EQ(QJsonDocument::fromJson(text).array().at(0).toDouble(), finite) << text.toStdString();
    }
}

TEST(Numbers, ParseWholeTextInTheCLocaleWhateverTheUserLocale)
{
    // Where the locale is not installed, setlocale returns null and changes nothing, and the cases
    // below still hold. Where it is, code that followed the locale would take "12,5" and stop at
    // the point in "12.5".
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // a decimal comma where installed
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // The refused texts include several that strtod would accept in full or in part: nan, inf, a
    // leading space, hexadecimal, and a number followed by letters. 1e999 is well formed but
    // overflows a double, so it gives no value instead of infinity.
    const Case cases[] = {
        { "12.5", 12.5 }, { "-3", -3 }, { "+4", 4 }, { "1e3", 1000 }, { "0.000", 0 },
        { "12,5", std::nullopt }, { "nan", std::nullopt }, { "-nan", std::nullopt }, { "inf", std::nullopt },
        { "1e999", std::nullopt }, { " 1", std::nullopt }, { "1 ", std::nullopt }, { "", std::nullopt },
        { "12abc", std::nullopt }, { "0x10", std::nullopt }, { "+-1", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(numbers::parseDouble(QString::fromLatin1(c.text)), c.expected) << c.text;
    EXPECT_EQ(numbers::parseInteger(u"42"), 42);
    EXPECT_EQ(numbers::parseInteger(u"-42"), -42);
    EXPECT_FALSE(numbers::parseInteger(u"4.2"));
    // Twenty nines exceed the 64-bit maximum of about 9.2e18; the result is no value, not a
    // wrapped or clamped one.
    EXPECT_FALSE(numbers::parseInteger(u"99999999999999999999"));
    // Still under the comma locale, where plain printf would give "2,3".
    EXPECT_EQ(numbers::format("%.1f", 2.26), QStringLiteral("2.3"));
    EXPECT_EQ(numbers::format("%.2f", 1234.5), QStringLiteral("1234.50"));
    // Converting NaN or 1e30 to an integer type is undefined in C++, so both give no value. 3.9
    // loses its fraction and becomes 3, without rounding.
    EXPECT_FALSE(numbers::toInteger(std::nan("")));
    EXPECT_FALSE(numbers::toInteger(1e30));
    EXPECT_EQ(numbers::toInteger(3.9), 3);
    // The locale is shared by the process, so later tests would otherwise run with the decimal
    // comma.
    std::setlocale(LC_NUMERIC, "C");
}
