#pragma once
// Simulated instrument for the device tests: a fresh root, every simulated device in
// its start state, hardware waits shortened, and no video device (these tests need
// only the camera object's register and lens code, never /dev/video0).
#include "Install.h"
#include "LensModel.h"
#include "Peripherals.h"
#include "SensorModel.h"
#include "SimI2c.h"
#include "Sleep.h"
#include "Video.h"

#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

class NoVideoDevice : public kplat::VideoBackend {
public:
    int open(const char*, int) override { errno = ENOENT; return -1; }
    int close(int) override { return 0; }
    int ioctl(int, unsigned long, void*) override { errno = EBADF; return -1; }
    void* mmap(void*, size_t, int, int, int, off_t) override { return reinterpret_cast<void*>(-1); }
    int munmap(void*, size_t) override { return -1; }
    int waitReadable(int, int) override { return -1; }
};

class SimDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("KESTA_ROOT", root.path().toLocal8Bit());
        sim::install();
        kplat::setVideoBackend(std::make_shared<NoVideoDevice>());
        sim::reset();
        kplat::setSleepDivisor(1000);
    }
    void TearDown() override
    {
        EXPECT_EQ(sim::i2c().openDescriptors(), 0) << "an I2C descriptor was left open";
        sim::reset();
        qunsetenv("KESTA_ROOT");
    }
    QTemporaryDir root;
};
