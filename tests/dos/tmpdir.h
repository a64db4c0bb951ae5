/*
 * Creates the directory in the constructor and deletes it in the destructor, so files made through
 * the helpers last only as long as the object.
 */
#pragma once
// A fresh temporary directory per test, removed with everything in it afterwards.
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

struct TmpDir {
    std::string path;
    TmpDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zkt-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, hence the writable string.
        path = mkdtemp(tmpl.data());
        // The final slash lets at() join by plain concatenation.
        path += "/";
    }
    ~TmpDir() { std::filesystem::remove_all(path); }
    std::string at(const std::string& name) const { return path + name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(at(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void mkdir(const std::string& name) const { std::filesystem::create_directory(at(name)); }
};
