#pragma once
// A decoded bitmap that frees itself the way the record's owner must: pixels first, then the record.
#include <cstdlib>
#include <memory>

#include "velk.h"

struct RecordFreer {
    void operator()(ImageRecord* r) const {
        if (r) {
            std::free(r->pixels);
            std::free(r);
        }
    }
};
using Record = std::unique_ptr<ImageRecord, RecordFreer>;
