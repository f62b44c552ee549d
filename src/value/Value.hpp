#pragma once
// The one small dynamic value of the game. It serves where records are open-ended:
// the data store's tree, event records, scene descriptions, option records, JSON
// models. Typed C++ is used everywhere else.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kovira {

class Value;
class Table;
class Object;
struct Function;

using TableRef = std::shared_ptr<Table>;
using ObjectRef = std::shared_ptr<Object>;
using FunctionRef = std::shared_ptr<Function>;
using Args = std::vector<Value>;
using NativeFunction = std::function<Value(const Args&)>;

/// Thrown when a value is read as a type it does not hold.
class TypeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// A dynamic value: nil, boolean, number, text, table, function or object reference.
/// Tables, functions and objects are shared by reference and compare by identity.
class Value {
  public:
    enum class Type { Nil, Boolean, Number, Text, Table, Function, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : type_(Type::Boolean), bool_(b) {}
    Value(double n) : type_(Type::Number), number_(n) {}
    Value(int n) : type_(Type::Number), number_(n) {}
    Value(long n) : type_(Type::Number), number_(static_cast<double>(n)) {}
    Value(long long n) : type_(Type::Number), number_(static_cast<double>(n)) {}
    Value(unsigned n) : type_(Type::Number), number_(n) {}
    Value(unsigned long n) : type_(Type::Number), number_(static_cast<double>(n)) {}
    Value(const char* s) : type_(Type::Text), text_(std::make_shared<const std::string>(s)) {}
    Value(std::string s) : type_(Type::Text), text_(std::make_shared<const std::string>(std::move(s))) {}
    Value(std::string_view s) : Value(std::string(s)) {}
    Value(TableRef t);
    Value(FunctionRef f);
    Value(ObjectRef o);
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T> && !std::is_same_v<T, Object>>>
    Value(std::shared_ptr<T> o) : Value(std::static_pointer_cast<Object>(std::move(o))) {}

    /// Wraps a native callable as a function value (a new identity each call).
    static Value function(NativeFunction fn);

    Type type() const { return type_; }
    const char* typeName() const;
    bool isNil() const { return type_ == Type::Nil; }
    bool isBool() const { return type_ == Type::Boolean; }
    bool isNumber() const { return type_ == Type::Number; }
    bool isText() const { return type_ == Type::Text; }
    bool isTable() const { return type_ == Type::Table; }
    bool isFunction() const { return type_ == Type::Function; }
    bool isObject() const { return type_ == Type::Object; }

    /// Nil and false are false; everything else (0 and "" included) is true.
    bool truthy() const { return !(isNil() || (isBool() && !bool_)); }
    explicit operator bool() const { return truthy(); }

    bool asBool() const;
    double asNumber() const;
    /// The number as a whole number; throws when the value is not a number.
    long long asInt() const;
    const std::string& asText() const;
    const TableRef& asTable() const;
    const FunctionRef& asFunction() const;
    const ObjectRef& asObject() const;

    /// Typed views that give absent instead of throwing.
    std::optional<double> number() const;
    std::optional<std::string> text() const;
    TableRef table() const { return isTable() ? table_ : nullptr; }
    /// The object as a T. A stand-in (see Object::proxied) gives the object it speaks
    /// for whenever that is a T, so code taking objects takes the object itself; only a
    /// request for the stand-in's own type gives the stand-in.
    template <class T>
    std::shared_ptr<T> object() const;

    /// Calls a function value; throws TypeError for anything else.
    Value call(const Args& args = {}) const;

    /// Field of a table or object value; nil for other types.
    Value get(const std::string& key) const;
    /// Position (counting from 1) of a table value's list part; nil otherwise.
    Value at(std::size_t position) const;
    Value operator[](const std::string& key) const { return get(key); }
    Value operator[](const char* key) const { return get(key); }

    /// Identity for tables, functions and objects; value for the rest.
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    /// Console form: whole numbers without a fraction, up to 14 significant digits
    /// otherwise, "true"/"false", "nil", "table: 0x…", "function: 0x…".
    std::string toString() const;

  private:
    Type type_ = Type::Nil;
    bool bool_ = false;
    double number_ = 0;
    std::shared_ptr<const std::string> text_;
    TableRef table_;
    FunctionRef function_;
    ObjectRef object_;
};

/// Formats a number the way the console shows it (see Value::toString).
std::string formatNumber(double n);
/// Writes the console form (texts quoted), for test failure messages and logs.
std::ostream& operator<<(std::ostream& out, const Value& v);

/// A callable value.
struct Function {
    NativeFunction call;
};

/// A table with a list part (positions from 1) and a record part (text keys).
class Table : public std::enable_shared_from_this<Table> {
  public:
    Table() = default;
    Table(const Table&) = default;
    Table& operator=(const Table&) = default;
    /// Frees nested tables that only this one holds level by level, not one call per
    /// level, so that dropping a very deep tree cannot overflow the stack.
    ~Table();

    static TableRef make() { return std::make_shared<Table>(); }
    static TableRef list(std::initializer_list<Value> items);
    static TableRef record(std::initializer_list<std::pair<std::string, Value>> fields);

    /// Record part. Setting nil removes the key.
    Value get(const std::string& key) const;
    void set(const std::string& key, Value v);
    bool has(const std::string& key) const { return fields_.count(key) != 0; }
    void erase(const std::string& key) { fields_.erase(key); }

    /// List part, positions counting from 1. Reading outside gives nil. Writing one past
    /// the end appends; further out pads with nils; writing nil at the end shrinks.
    Value at(std::size_t position) const;
    void setAt(std::size_t position, Value v);
    void push(Value v) { items_.push_back(std::move(v)); }
    void insertAt(std::size_t position, Value v);
    Value removeAt(std::size_t position);
    std::size_t length() const { return items_.size(); }
    bool empty() const { return items_.empty() && fields_.empty(); }
    void clear() {
        items_.clear();
        fields_.clear();
    }

    const std::vector<Value>& items() const { return items_; }
    std::vector<Value>& items() { return items_; }
    const std::map<std::string, Value>& fields() const { return fields_; }

    /// A copy one level deep (nested tables shared).
    TableRef shallowCopy() const;
    /// A copy all the way down (nested tables copied; functions and objects shared).
    TableRef deepCopy() const;

  private:
    std::vector<Value> items_;
    std::map<std::string, Value> fields_;
};

/// Base of everything the game hands around by reference that is not a plain table:
/// modules published in the registry, display objects, listener objects. Carries an
/// open set of extra fields; subclasses add typed ones.
class Object : public std::enable_shared_from_this<Object> {
  public:
    virtual ~Object() = default;
    /// A short name for messages ("DisplayObject", "Data" …).
    virtual std::string typeName() const { return "object"; }
    /// Field read; the base class knows only the extra fields.
    virtual Value get(const std::string& key) const;
    /// Field write; the base class stores extra fields (nil removes).
    virtual void set(const std::string& key, Value v);

    const std::map<std::string, Value>& extraFields() const { return extra_; }
    /// The object a stand-in speaks for (a scene collection's handle reads and writes
    /// through to its display object); null for an ordinary object.
    virtual ObjectRef proxied() const { return nullptr; }

  private:
    std::map<std::string, Value> extra_;
};

template <class T>
std::shared_ptr<T> Value::object() const {
    if (!isObject()) return nullptr;
    if (auto inner = object_->proxied())
        if (auto through = std::dynamic_pointer_cast<T>(inner)) return through;
    return std::dynamic_pointer_cast<T>(object_);
}

/// The argument at `i`; nil past the end.
inline Value arg(const Args& a, std::size_t i) { return i < a.size() ? a[i] : Value(); }

/// `a` without a first argument that is `self`: an object's function fields may be called
/// as T.f(…) or T:f(…).
inline Args withoutSelf(const Args& a, const Object* self) {
    if (!a.empty() && a.front().isObject() && a.front().asObject().get() == self)
        return Args(a.begin() + 1, a.end());
    return a;
}

}  // namespace kovira
