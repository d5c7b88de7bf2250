/*
 * Converts between libplist's node trees and PlistValue trees. Reading goes from a file to bytes,
 * through size and nesting checks, into libplist, and then FromNode copies the nodes into values
 * that no longer depend on the library's tree. Writing runs the other way: ToNode builds a tree
 * that libplist prints as XML. Both conversions recurse once per container level and share one
 * depth limit, and PlistHandle owns the library's trees so that an exception part-way still frees
 * them.
 */
#include "platform/ui/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <fstream>
#include <iterator>
#include <memory>

#include "foundation/core/KorviError.h"

namespace korvi::ui {

namespace {

// Lets a unique_ptr own a node tree. Freeing a root frees its children too, so a handle may hold
// only a node that has no parent.
struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

// Shared by the As... accessors. The reference points into the variant, so it lasts only until the
// value is changed or destroyed. The kind is worded to finish the message, as in "is not a
// boolean".
template <class T>
const T& As(const PlistValue::Storage& v, const char* kind) {
  if (const T* p = std::get_if<T>(&v)) return *p;
  throw InvalidCastError(std::string("the property-list value is not ") + kind);
}

// Takes ownership of a malloc'd string from libplist: copies it, then frees it. Null gives an
// empty string.
std::string TakeString(char* s) {
  std::string out = s ? s : "";
  std::free(s);
  return out;
}

// Copies a node and everything below it; the tree stays owned by the caller. The root is at depth
// 0, so a scalar inside 64 nested containers is at depth 64 and still passes, while one level more
// throws.
PlistValue FromNode(plist_t node, int depth) {
  if (depth > kMaxPropertyListDepth) throw FormatError("property list nested too deeply");
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return PlistValue(b != 0);
    }
    case PLIST_UINT:
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // Negative integers are kept in two's complement.
      return PlistValue(static_cast<int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return PlistValue(d);
    }
    case PLIST_STRING: {
      // The library asserts that a string has no NUL inside, so such a string
      // (which no valid property list holds) is refused before it is read.
      uint64_t length = 0;
      // This pointer is borrowed from the node and must not be freed, unlike the copies that the
      // key and data cases receive.
      const char* p = plist_get_string_ptr(node, &length);
      if (!p) return PlistValue(std::string());
      if (std::char_traits<char>::length(p) != length) throw FormatError("property list string holds a NUL character");
      return PlistValue(std::string(p, static_cast<std::size_t>(length)));
    }
    case PLIST_KEY: {
      char* s = nullptr;
      plist_get_string_val(node, &s);
      return PlistValue(TakeString(s));
    }
    case PLIST_DATA: {
      char* data = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &data, &length);
      // With null data both ends of the range are null, which gives an empty vector.
      PlistData bytes(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + (data ? length : 0));
      std::free(data);
      return PlistValue(std::move(bytes));
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // Joins whole seconds and microseconds: 10 and 500000 become 10.5.
      return PlistValue(PlistValue::Date{sec + usec / 1e6});
    }
    case PLIST_ARRAY: {
      PlistArray items;
      const uint32_t n = plist_array_get_size(node);
      items.reserve(n);
      // The items are borrowed from the array, so they are not freed here.
      for (uint32_t i = 0; i < n; ++i) items.push_back(FromNode(plist_array_get_item(node, i), depth + 1));
      return PlistValue(std::move(items));
    }
    case PLIST_DICT: {
      PlistDict dict;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      // The caller must free the iterator. Holding it here frees it also when a nested FromNode
      // throws.
      std::unique_ptr<void, decltype(&std::free)> iter(it, &std::free);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        // A null value marks the end of the dictionary. The key is freed on this path as well;
        // free accepts null.
        if (!value) {
          std::free(key);
          break;
        }
        // The library's copy of the key is released before the recursion below, which may throw.
        // If a key comes twice, the later value replaces the earlier one.
        std::string k = TakeString(key);
        dict.insert_or_assign(std::move(k), FromNode(value, depth + 1));
      }
      return PlistValue(std::move(dict));
    }
    default:
      throw FormatError("property list holds a value of an unknown kind");
  }
}

// Builds a new node tree that the caller owns. Each branch matches one alternative of the variant;
// a value with none of them, the default-constructed one, throws at the end, so a single empty
// value inside a container fails the whole conversion.
plist_t ToNode(const PlistValue& value, int depth) {
  if (depth > kMaxPropertyListDepth) throw InvalidArgumentError("property list nested too deeply");
  const auto& v = value.Get();
  if (auto b = std::get_if<bool>(&v)) return plist_new_bool(*b ? 1 : 0);
  if (auto i = std::get_if<int64_t>(&v)) return plist_new_uint(static_cast<uint64_t>(*i));
  if (auto d = std::get_if<double>(&v)) return plist_new_real(*d);
  if (auto s = std::get_if<std::string>(&v)) return plist_new_string(s->c_str());
  if (auto data = std::get_if<PlistData>(&v))
    return plist_new_data(reinterpret_cast<const char*>(data->data()), data->size());
  if (auto date = std::get_if<PlistValue::Date>(&v)) {
    // The cast cuts towards zero and the remainder keeps its sign: 10.5 gives 10 and 500000, -1.5
    // gives -1 and -500000. FromNode adds the two parts back together.
    const auto sec = static_cast<int32_t>(date->seconds);
    return plist_new_date(sec, static_cast<int32_t>((date->seconds - sec) * 1e6));
  }
  if (auto a = std::get_if<PlistArray>(&v)) {
    PlistHandle node(plist_new_array());
    // Appending hands the child over to the array. Until release, the handle frees the partly
    // built array and its children if a later item throws.
    for (const auto& item : *a) plist_array_append_item(node.get(), ToNode(item, depth + 1));
    return node.release();
  }
  if (auto dict = std::get_if<PlistDict>(&v)) {
    PlistHandle node(plist_new_dict());
    for (const auto& [key, item] : *dict) plist_dict_set_item(node.get(), key.c_str(), ToNode(item, depth + 1));
    return node.release();
  }
  throw InvalidArgumentError("an empty value has no property-list form");
}

// The deepest nesting of arrays and dictionaries in an XML property list,
// counted from its tags before libplist walks it, so a hostile file cannot
// drive the parser's recursion deep.
int XmlNestingDepth(std::string_view xml) {
  // For a dict holding an array and then a self-closed array, depth goes 1, 2, 1, 0 and deepest is
  // 2: the self-closed tag opens no level and is not counted.
  int depth = 0, deepest = 0;
  for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
    const std::string_view tag = xml.substr(at + 1);
    const bool closing = tag.starts_with('/');
    const std::string_view name = closing ? tag.substr(1) : tag;
    std::size_t length = 0;
    if (name.starts_with("array"))
      length = 5;
    else if (name.starts_with("dict"))
      length = 4;
    else
      continue;
    const std::size_t end = tag.find('>');
    if (end == std::string_view::npos) break;
    if (closing) {
      --depth;
    } else if (tag[end - 1] != '/' && (name.size() == length || name[length] == '>' || name[length] == ' ')) {
      deepest = std::max(deepest, ++depth);
    }
  }
  return deepest;
}

}  // namespace

bool PlistValue::AsBool() const { return As<bool>(v_, "a boolean"); }
int64_t PlistValue::AsInteger() const { return As<int64_t>(v_, "an integer"); }
double PlistValue::AsReal() const {
  // Whole numbers are stored as integers, so a caller wanting a real must accept both: 3 is
  // returned as 3.0. AsInteger makes no such conversion the other way.
  if (const int64_t* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
  return As<double>(v_, "a number");
}
const std::string& PlistValue::AsString() const { return As<std::string>(v_, "a string"); }
const PlistData& PlistValue::AsData() const { return As<PlistData>(v_, "data"); }
const PlistArray& PlistValue::AsArray() const { return As<PlistArray>(v_, "an array"); }
const PlistDict& PlistValue::AsDict() const { return As<PlistDict>(v_, "a dictionary"); }

const PlistValue* PlistValue::Find(const std::string& key) const {
  const PlistDict* dict = std::get_if<PlistDict>(&v_);
  if (!dict) return nullptr;
  auto it = dict->find(key);
  return it == dict->end() ? nullptr : &it->second;
}

// The checks run from cheapest to dearest, and libplist sees the bytes only after they pass. The
// size limit also keeps the cast to uint32_t below from losing bits.
PlistValue ParsePropertyList(std::span<const uint8_t> bytes) {
  if (bytes.empty()) throw FormatError("empty property list");
  if (bytes.size() > kMaxPropertyListBytes)
    throw FormatError("property list of " + std::to_string(bytes.size()) + " bytes, the limit is " +
                      std::to_string(kMaxPropertyListBytes));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Binary lists begin with "bplist" and have no tags to count; FromNode checks their depth while
  // it walks the nodes.
  if (!text.starts_with("bplist") && XmlNestingDepth(text) > kMaxPropertyListDepth)
    throw FormatError("property list nested too deeply");
  plist_t root = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) throw FormatError("not a property list");
  // From here the handle frees the tree, also when FromNode throws.
  PlistHandle handle(root);
  return FromNode(root, 0);
}

PlistValue ReadPropertyListFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IoError("cannot open the property list " + path.string());
  std::error_code ec;
  // The error_code overload reports failure without throwing, so callers get IoError and not a
  // filesystem exception. The size is tested before reading to avoid loading a huge file.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) throw IoError("cannot read the property list " + path.string());
  if (size > kMaxPropertyListBytes) throw FormatError("property list " + path.string() + " is too large");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file may have grown since its size was taken, so the bytes actually read are measured
  // again.
  if (bytes.size() > kMaxPropertyListBytes) throw FormatError("property list " + path.string() + " is too large");
  return ParsePropertyList(bytes);
}

std::string PropertyListToXml(const PlistValue& value) {
  PlistHandle node(ToNode(value, 0));
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node.get(), &xml, &length);
  if (!xml) throw InvalidOperationError("the property list could not be written");
  // The length is passed explicitly, and the text is copied before the library's buffer is
  // released with the library's own function.
  std::string out(xml, length);
  plist_to_xml_free(xml);
  return out;
}

}  // namespace korvi::ui
