#pragma once
// Widget tests need one QApplication for the whole test program. Including
// this header registers a GoogleTest environment that creates it before the
// first test and deletes it after the last; gtest_main stays the program's
// main. Without a display the tests run on the offscreen platform (the test
// set-up sets QT_QPA_PLATFORM=offscreen; this default covers a direct run).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QtGlobal>

#include <memory>

#include "support/events_until.h"

namespace zv_test {

class qt_application_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[8] = "zv_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

inline ::testing::Environment* const qt_application =
    ::testing::AddGlobalTestEnvironment(new qt_application_environment);

}  // namespace zv_test
