#pragma once

#include "ablage/AblageEintrag.h"

#include <QJsonDocument>
#include <QMetaType>
#include <QtTest/QTest>

// Readable failure output for filing entries in QCOMPARE.
namespace quib {
inline char *toString(const AblageEintrag &e)
{
    return QTest::toString(QJsonDocument(e.alsJson()).toJson(QJsonDocument::Compact));
}
} // namespace quib

Q_DECLARE_METATYPE(quib::AblageEintrag)
