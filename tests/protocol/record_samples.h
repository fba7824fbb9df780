#pragma once

#include "protocol/values/json.h"

#include <QFile>
#include <QString>

#include <stdexcept>

// Samples of every record written from the definitions: each with every field set, and with
// only the fields that have no default. Read once.
inline const protocol::Json &recordSamples() {
    static const protocol::Json loaded = [] {
        QFile file(QStringLiteral(RECORD_SAMPLES_PATH));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot open " RECORD_SAMPLES_PATH);
        return protocol::parseJson(file.readAll().toStdString());
    }();
    return loaded;
}
