/*
 * Implements the dynamic value that holds one of seven kinds under a type tag, plus the table and
 * object containers that values refer to. Reads come in two styles: the as… readers throw
 * TypeError on a wrong type, while number, text, get and at answer with absent or nil. Containers
 * hold values and values hold containers through shared pointers, so copying a value shares its
 * table, and the table destructor has to unwind nested tables itself.
 */
#include "value/Value.hpp"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace kovira {

// A null reference leaves the value nil, so get and at can follow the pointer after checking only
// the type tag.
Value::Value(TableRef t) {
    if (t) {
        type_ = Type::Table;
        table_ = std::move(t);
    }
}

Value::Value(FunctionRef f) {
    if (f) {
        type_ = Type::Function;
        function_ = std::move(f);
    }
}

Value::Value(ObjectRef o) {
    if (o) {
        type_ = Type::Object;
        object_ = std::move(o);
    }
}

Value Value::function(NativeFunction fn) {
    return Value(std::make_shared<Function>(Function{std::move(fn)}));
}

const char* Value::typeName() const {
    switch (type_) {
        case Type::Nil:
            return "nil";
        case Type::Boolean:
            return "boolean";
        case Type::Number:
            return "number";
        case Type::Text:
            return "string";
        case Type::Table:
            return "table";
        case Type::Function:
            return "function";
        case Type::Object:
            return "userdata";
    }
    return "nil";
}

namespace {
// Marked noreturn because the as… readers rely on it: whatever follows the check in them may
// assume the right type.
[[noreturn]] void wrongType(const Value& v, const char* wanted) {
    throw TypeError(std::string(wanted) + " expected, got " + v.typeName());
}
}  // namespace

bool Value::asBool() const {
    if (!isBool()) wrongType(*this, "boolean");
    return bool_;
}

double Value::asNumber() const {
    if (!isNumber()) wrongType(*this, "number");
    return number_;
}

// Rounds down rather than toward zero: -2.5 gives -3, where the cast alone would give -2.
long long Value::asInt() const { return static_cast<long long>(std::floor(asNumber())); }

const std::string& Value::asText() const {
    if (!isText()) wrongType(*this, "string");
    return *text_;
}

const TableRef& Value::asTable() const {
    if (!isTable()) wrongType(*this, "table");
    return table_;
}

const FunctionRef& Value::asFunction() const {
    if (!isFunction()) wrongType(*this, "function");
    return function_;
}

const ObjectRef& Value::asObject() const {
    if (!isObject()) wrongType(*this, "object");
    return object_;
}

std::optional<double> Value::number() const {
    if (isNumber()) return number_;
    return std::nullopt;
}

std::optional<std::string> Value::text() const {
    if (isText()) return *text_;
    return std::nullopt;
}

// The message names the type found, as in "attempt to call a nil value", which is what calling a
// missing field produces.
Value Value::call(const Args& args) const {
    if (!isFunction()) throw TypeError(std::string("attempt to call a ") + typeName() + " value");
    return function_->call(args);
}

Value Value::get(const std::string& key) const {
    if (isTable()) return table_->get(key);
    if (isObject()) return object_->get(key);
    return {};
}

Value Value::at(std::size_t position) const { return isTable() ? table_->at(position) : Value(); }

// No conversion between types takes place: the number 1 and the text "1" differ. Texts compare by
// content, so two separately built "a" values are equal, while two tables with the same contents
// are not. NaN differs even from itself.
bool Value::operator==(const Value& other) const {
    if (type_ != other.type_) return false;
    switch (type_) {
        case Type::Nil:
            return true;
        case Type::Boolean:
            return bool_ == other.bool_;
        case Type::Number:
            return number_ == other.number_;
        case Type::Text:
            return *text_ == *other.text_;
        case Type::Table:
            return table_ == other.table_;
        case Type::Function:
            return function_ == other.function_;
        case Type::Object:
            return object_ == other.object_;
    }
    return false;
}

std::string formatNumber(double n) {
    if (std::isnan(n)) return n > 0 ? "nan" : "-nan";
    if (std::isinf(n)) return n > 0 ? "inf" : "-inf";
    char buf[64];
    // The g format drops trailing zeros and switches to an exponent for large numbers: 3.0 gives
    // "3", 0.1 + 0.2 gives "0.3" and 1e15 gives "1e+15".
    std::snprintf(buf, sizeof buf, "%.14g", n);
    return buf;
}

std::ostream& operator<<(std::ostream& out, const Value& v) {
    if (v.isText()) return out << '"' << v.asText() << '"';
    return out << v.toString();
}

std::string Value::toString() const {
    char buf[64];
    switch (type_) {
        case Type::Nil:
            return "nil";
        case Type::Boolean:
            return bool_ ? "true" : "false";
        case Type::Number:
            return formatNumber(number_);
        case Type::Text:
            return *text_;
        case Type::Table:
            std::snprintf(buf, sizeof buf, "table: %p", static_cast<const void*>(table_.get()));
            return buf;
        case Type::Function:
            std::snprintf(buf, sizeof buf, "function: %p", static_cast<const void*>(function_.get()));
            return buf;
        case Type::Object:
            std::snprintf(buf, sizeof buf, "%s: %p", object_->typeName().c_str(),
                          static_cast<const void*>(object_.get()));
            return buf;
    }
    return "nil";
}

namespace {
// Moves the tables that only `items` and `fields` hold onto `pending` and empties both.
void takeSoleTables(std::vector<Value>& items, std::map<std::string, Value>& fields,
                    std::vector<TableRef>& pending) {
    // asTable returns a reference, so testing the count adds no owner, and 1 means this container
    // is the sole holder. Tables with other holders are left out, since they must outlive this one
    // with their contents intact.
    for (const auto& v : items)
        if (v.isTable() && v.asTable().use_count() == 1) pending.push_back(v.asTable());
    for (const auto& [k, v] : fields)
        if (v.isTable() && v.asTable().use_count() == 1) pending.push_back(v.asTable());
    // Clearing drops the containers' own references, leaving `pending` as the sole owner of what
    // it took. The count test in the destructor's loop depends on that.
    items.clear();
    fields.clear();
}
}  // namespace

// With A holding B holding C, B goes onto `pending` first. It is then popped and emptied, which
// moves C there, and B dies with no children, so the call depth stays flat however long the chain
// is.
Table::~Table() {
    std::vector<TableRef> pending;
    takeSoleTables(items_, fields_, pending);
    while (!pending.empty()) {
        TableRef t = std::move(pending.back());
        pending.pop_back();
        // Still only ours: empty it here, so its own destructor has nothing left to walk.
        if (t.use_count() == 1) takeSoleTables(t->items_, t->fields_, pending);
    }
}

TableRef Table::list(std::initializer_list<Value> items) {
    auto t = make();
    t->items_.assign(items.begin(), items.end());
    return t;
}

TableRef Table::record(std::initializer_list<std::pair<std::string, Value>> fields) {
    auto t = make();
    // Going through set means nil fields are left out and the last of two equal keys wins.
    for (const auto& [k, v] : fields) t->set(k, v);
    return t;
}

Value Table::get(const std::string& key) const {
    auto it = fields_.find(key);
    return it == fields_.end() ? Value() : it->second;
}

// Because nil erases, a field written here is never stored as nil, and has agrees with get.
void Table::set(const std::string& key, Value v) {
    if (v.isNil()) {
        fields_.erase(key);
    } else {
        fields_[key] = std::move(v);
    }
}

Value Table::at(std::size_t position) const {
    if (position == 0 || position > items_.size()) return {};
    return items_[position - 1];
}

// With two items, writing position 5 makes the length 5 with nils at 3 and 4. Writing nil at 5
// then trims those nils too, and the length is 2 again.
void Table::setAt(std::size_t position, Value v) {
    if (position == 0) throw std::out_of_range("list positions count from 1");
    if (position > items_.size()) {
        if (v.isNil()) return;
        items_.resize(position);
    }
    items_[position - 1] = std::move(v);
    while (!items_.empty() && items_.back().isNil()) items_.pop_back();
}

// Position length + 1 is allowed and appends: a list of three takes 1 to 4. Later items move up by
// one, and unlike setAt nothing is padded or trimmed.
void Table::insertAt(std::size_t position, Value v) {
    if (position == 0 || position > items_.size() + 1)
        throw std::out_of_range("insert position out of range");
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position - 1), std::move(v));
}

// Later items move down by one. A position outside the list changes nothing and gives nil.
Value Table::removeAt(std::size_t position) {
    if (position == 0 || position > items_.size()) return {};
    // Taken before the erase, which overwrites or destroys this slot.
    Value v = items_[position - 1];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position - 1));
    return v;
}

TableRef Table::shallowCopy() const {
    auto t = make();
    t->items_ = items_;
    t->fields_ = fields_;
    return t;
}

TableRef Table::deepCopy() const {
    auto t = make();
    t->items_.reserve(items_.size());
    // Each nested table is copied where it is met, so one table referenced from two places becomes
    // two separate copies.
    for (const auto& v : items_) t->items_.push_back(v.isTable() ? Value(v.asTable()->deepCopy()) : v);
    for (const auto& [k, v] : fields_) t->fields_[k] = v.isTable() ? Value(v.asTable()->deepCopy()) : v;
    return t;
}

Value Object::get(const std::string& key) const {
    auto it = extra_.find(key);
    return it == extra_.end() ? Value() : it->second;
}

void Object::set(const std::string& key, Value v) {
    if (v.isNil()) {
        extra_.erase(key);
    } else {
        extra_[key] = std::move(v);
    }
}

}  // namespace kovira
