#include "common/path.h"

#include <gtest/gtest.h>
