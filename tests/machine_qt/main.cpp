#include <gtest/gtest.h>

#include <QCoreApplication>

// Qt's own locks are futexes the race checker cannot see: a queued signal's event,
// made on the emitting thread and freed here, and a QThread's internal wait
// condition, destroyed with the thread object after wait(), look like races.
extern "C" const char* __tsan_default_suppressions() {
    return "race:QCoreApplicationPrivate::sendPostedEvents\n"
           "race:QWaitCondition::~QWaitCondition\n";
}

// The threads deliver their signals queued to this thread's event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
