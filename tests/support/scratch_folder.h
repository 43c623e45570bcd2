#pragma once
// Test support for the end-to-end runs: a scratch folder of the running test with a
// simulated handpiece file in it (made with New_sim_handpiece).
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>

#include "tests/support/sim_handpiece.h"

namespace wt_test_support {

// A test with a folder of its own, "<temp><prefix><test name>" (a '/' of the name
// made '_'), followed by "_<process id>" when asked: emptied at the start, removed
// at the end unless the test failed (kept for a look). sHandpiece names the
// simulated handpiece's file in it.
class Scratch_folder_test : public ::testing::Test {
protected:
    Scratch_folder_test(std::string sPrefix, std::string sHandpiece_name, bool bProcess_id)
        : sPrefix_(std::move(sPrefix)), sHandpiece_name_(std::move(sHandpiece_name)), bProcess_id_(bProcess_id)
    {
    }

    void SetUp() override
    {
        char szTemp[MAX_PATH];
        GetTempPathA(MAX_PATH, szTemp);
        std::string sName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char &c : sName)
            if (c == '/') c = '_';
        if (bProcess_id_) sName += "_" + std::to_string(GetCurrentProcessId());
        dir = std::filesystem::path(szTemp) / (sPrefix_ + sName);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        sHandpiece = (dir / sHandpiece_name_).string();
    }
    void TearDown() override
    {
        if (!HasFailure()) std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
    std::string sHandpiece;

private:
    std::string sPrefix_, sHandpiece_name_;
    bool bProcess_id_;
};

} // namespace wt_test_support
