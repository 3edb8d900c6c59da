#pragma once

// Column texts that repeat from row to row (mount points, file systems, the
// uptime of a server) decoded once: later rows get a shared copy instead of a
// new string.

#include <QString>

#include <string>
#include <string_view>
#include <unordered_map>

class TextCache {
public:
    const QString& get(std::string_view utf8)
    {
        auto it = m_texts.find(utf8);
        if (it == m_texts.end()) {
            // Texts that never repeat would only fill the cache.
            if (m_texts.size() >= 4096)
                m_texts.clear();
            it = m_texts.emplace(std::string(utf8), QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))).first;
        }
        return it->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_texts;
};
