#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace corelib::md {

// Interns node-type chains (outermost first) together with the meta the painted text inherits
// (the innermost code block's language or task state), so that a result carries each distinct
// chain once and every styled piece refers to it by number. Not thread-safe: used under the
// analysis lock only.
class TagChainPool {
public:
    struct Chain {
        std::vector<uint8_t> types;
        int32_t lang = -1; // index into langs(); -1: no code block meta
        bool codeBlock = false;
        int8_t task = -1; // -1: no task meta, else 0/1 checked
    };

    TagChainPool() { m_chains.push_back({}); } // chain 0: the document itself, empty

    // The chain of a node of `type` below the node whose chain is `parent`. `ownMeta`: 0 none,
    // 1/2 task unchecked/checked, 3 code block without language, 4 + k code block of language k.
    int32_t intern(int32_t parent, uint8_t type, uint32_t ownMeta) {
        const uint64_t key = (uint64_t(uint32_t(parent)) << 32) | (uint64_t(ownMeta) << 8) | type;
        // Every node asks once; a small table of recent answers spares most hash-map lookups.
        Recent& recent = m_recent[(key * 0x9E3779B97F4A7C15ull) >> (64 - kRecentBits)];
        if (recent.key == key)
            return recent.id;
        auto it = m_index.find(key);
        if (it != m_index.end()) {
            recent = {key, it->second};
            return it->second;
        }
        Chain chain = m_chains[size_t(parent)];
        chain.types.push_back(type);
        // A code block's language reaches everything inside it; a task state only the nodes
        // that carry it (the item and its checkbox), not nested items.
        chain.task = -1;
        if (ownMeta == 1 || ownMeta == 2) {
            chain.task = int8_t(ownMeta - 1);
        } else if (ownMeta >= 3) {
            chain.codeBlock = true;
            chain.lang = ownMeta == 3 ? -1 : int32_t(ownMeta - 4);
        }
        const auto id = int32_t(m_chains.size());
        m_chains.push_back(std::move(chain));
        m_index.emplace(key, id);
        recent = {key, id};
        return id;
    }

    uint32_t internLang(const std::string& lang) {
        auto it = m_langIndex.find(lang);
        if (it != m_langIndex.end())
            return it->second;
        const auto id = uint32_t(m_langs.size());
        m_langs.push_back(lang);
        m_langIndex.emplace(lang, id);
        return id;
    }

    const Chain& chain(int32_t id) const { return m_chains[size_t(id)]; }
    size_t size() const { return m_chains.size(); }
    const std::string& lang(int32_t id) const { return m_langs[size_t(id)]; }

private:
    static constexpr int kRecentBits = 10;
    struct Recent {
        uint64_t key = ~uint64_t(0); // no chain has this key: its parent would be -1
        int32_t id = 0;
    };
    std::vector<Recent> m_recent = std::vector<Recent>(size_t(1) << kRecentBits);
    std::vector<Chain> m_chains;
    std::unordered_map<uint64_t, int32_t> m_index;
    std::vector<std::string> m_langs;
    std::unordered_map<std::string, uint32_t> m_langIndex;
};

} // namespace corelib::md
