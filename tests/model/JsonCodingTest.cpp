#include "model/JsonCoding.h"

#include <gtest/gtest.h>

TEST(JsonCoding, UuidTextIsUpperCase)
{
    const QUuid id = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    EXPECT_EQ(json::uuidText(id), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
}
