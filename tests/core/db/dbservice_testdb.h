#pragma once

// A fresh console database per test executable, for the service tests.

#include "tests/fixtures/testdb.h"

using ServiceTestDb = testdb::RowDb;
