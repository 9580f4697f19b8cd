/*
 * Generates a synthetic application for benchmarks: a dex image, its register maps and statistics,
 * drawn from one seeded random source. Names, types, members, literals and annotations go into a
 * recipe, and everything code can refer to also goes into index-addressed pools. Method bodies are
 * then planned against those pools, counting each entry they use. Used outside references join the
 * recipe, the image is built, and callbacks turn pool entries into final indexes. The stages share
 * state and the random stream, so their order in make() matters, and an added or moved draw
 * changes what is generated after it.
 */
#include "app_image.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app_names.h"
#include "fixtures/register_map_pool.h"

namespace bench {

namespace {

// Each AppImageMaker starts from this fixed seed, so the number of classes is the only input that
// varies from one image to another.
constexpr uint64_t kSeed = 0x5eed0f0a99a9e000ull;
// Marks a pool entry in indexOf_ that has no image index, either because no code uses it or
// because the lookup did not find it.
constexpr uint32_t kUnresolved = 0xffffffffu;

// Types of the platform libraries, most used first.
const char* const kJavaTypes[] = {
    "Ljava/lang/String;",
    "Ljava/lang/Object;",
    "Ljava/lang/StringBuilder;",
    "Ljava/util/List;",
    "Ljava/util/ArrayList;",
    "Ljava/lang/Integer;",
    "Ljava/util/Map;",
    "Ljava/util/HashMap;",
    "Ljava/util/Iterator;",
    "Ljava/lang/Class;",
    "Ljava/lang/Long;",
    "Ljava/lang/Boolean;",
    "Ljava/lang/Throwable;",
    "Ljava/lang/Exception;",
    "Ljava/lang/IllegalStateException;",
    "Ljava/lang/IllegalArgumentException;",
    "Ljava/lang/RuntimeException;",
    "Ljava/io/IOException;",
    "Ljava/util/Set;",
    "Ljava/util/HashSet;",
    "Ljava/lang/Runnable;",
    "Ljava/lang/Thread;",
    "Ljava/io/File;",
    "Ljava/io/InputStream;",
    "Ljava/io/OutputStream;",
    "Ljava/lang/Math;",
    "Ljava/lang/System;",
    "Ljava/util/Collections;",
    "Ljava/util/Arrays;",
    "Ljava/lang/CharSequence;",
    "Ljava/lang/Number;",
    "Ljava/lang/Enum;",
    "Ljava/util/concurrent/Executor;",
    "Ljava/lang/ref/WeakReference;",
    "Ljava/util/Locale;",
    "Ljava/lang/Character;",
    "Ljava/lang/Float;",
    "Ljava/lang/Double;",
    "Ljava/util/Date;",
    "Ljava/lang/Iterable;",
    "Ljava/util/Collection;",
    "Ljava/util/LinkedList;",
    "Ljava/util/concurrent/TimeUnit;",
    "Ljava/lang/reflect/Method;",
    "Ljava/io/Serializable;",
    "Ljava/lang/Comparable;",
    "Ljava/util/Comparator;",
    "Ljava/lang/NullPointerException;",
    "Ljava/lang/NumberFormatException;",
    "Ljava/lang/InterruptedException;",
    "Ljava/lang/ClassCastException;",
};
// These are entered in interfaceTypes_, which makes calls on them interface calls, and they are
// the fallback for a class that implements something. Each one is also in kJavaTypes; a type
// listed only here could be implemented but would not be drawn as the owner of an outside member.
const char* const kJavaInterfaces[] = {
    "Ljava/util/List;",
    "Ljava/util/Map;",
    "Ljava/util/Iterator;",
    "Ljava/util/Set;",
    "Ljava/lang/Runnable;",
    "Ljava/lang/CharSequence;",
    "Ljava/util/concurrent/Executor;",
    "Ljava/lang/Iterable;",
    "Ljava/util/Collection;",
    "Ljava/io/Serializable;",
    "Ljava/lang/Comparable;",
    "Ljava/util/Comparator;",
};
// Caught types, most caught first.
const char* const kCaughtTypes[] = {
    "Ljava/lang/Exception;",
    "Ljava/io/IOException;",
    "Ljava/lang/Throwable;",
    "Ljava/lang/RuntimeException;",
    "Ljava/lang/NumberFormatException;",
    "Ljava/lang/InterruptedException;",
    "Ljava/lang/IllegalArgumentException;",
    "Ljava/lang/IllegalStateException;",
    "Ljava/lang/NullPointerException;",
    "Ljava/lang/ClassCastException;",
};
// Despite the name, arrays of String and Object are included. The list serves valueType() and also
// seeds the array types that code may refer to.
const char* const kPrimitiveArrays[] = {"[I", "[B", "[Ljava/lang/String;", "[Ljava/lang/Object;", "[J",
                                        "[F", "[C"};

// A method that still needs a body. The recipe pointer is taken in addMethod() and used in
// planBodies(), so it relies on the method recipe staying at its address while further methods and
// classes are filled in.
struct MethodPlanSlot {
    fixture::MethodRecipe* recipe;
    uint32_t classIndex;
    MethodShape shape;
};

// Holds the state of one generation run. The containers only grow and resolved_ is not reset, so
// an instance is good for a single make().
class AppImageMaker {
public:
    explicit AppImageMaker(int classes) : classCount_(classes), random_(kSeed) {}

    bool make(AppImage* out);

private:
    uint32_t internString(const std::string& text);
    uint32_t internType(const std::string& descriptor);
    bool isInterfaceType(const std::string& descriptor) const {
        return interfaceTypes_.count(descriptor) != 0;
    }

    std::string valueType();
    std::string returnType() { return random_.chance(0.45) ? "V" : valueType(); }
    std::string protoOf(const std::vector<std::string>& params, const std::string& ret) const;
    std::vector<std::string> someParams(int most);
    uint32_t addMethodRef(const std::string& cls, const std::string& name,
                          const std::vector<std::string>& params, const std::string& ret, InvokeKind kind);

    void nameClasses();
    void makeExternalTypes();
    void chooseSupertypes(uint32_t c);
    void addField(uint32_t c, bool isStatic, std::set<std::string>* names);
    void addMethod(uint32_t c, const std::string& name, const std::vector<std::string>& params,
                   const std::string& ret, uint32_t flags, bool direct);
    void makeMembers(uint32_t c);
    void makeExternalMembers();
    void makeLiterals();
    void annotate();
    std::string typeArgument();
    void annotateClass(size_t c, const std::vector<size_t>& members);
    void annotateMembers(fixture::ClassRecipe& cls);
    fixture::AnnotationRecipe classMetadata(const fixture::ClassRecipe& cls);
    void makePicks();
    void planBodies();
    void addUsedReferences();
    bool resolveAll(const fixture::IndexResolver& ids);
    std::vector<uint8_t> registerMaps(const fixture::BuiltDex& dex);
    void countStats(const fixture::BuiltDex& dex, AppImageStats* stats);

    const int classCount_;
    Random random_;
    fixture::DexRecipe recipe_;
    // Everything that code can name. Plans and own_ refer to strings, types, fields and methods by
    // their position in these pools, so entries are appended and not reordered.
    RefPools pools_;
    std::map<std::string, uint32_t> stringIds_, typeIds_;
    std::set<std::string> interfaceTypes_;
    // Class, name and prototype of the methods added so far, both the image's own and the outside
    // ones, used to drop duplicates.
    std::set<fixture::IndexResolver::MemberRef> methodKeys_;

    std::vector<std::string> classNames_;  // descriptors, in class order
    // Parallel to classNames_ and recipe_.classes: the same number selects a class in all of them,
    // and in outerOf_ and own_ too.
    std::vector<bool> classIsInterface_;
    std::vector<size_t> outerOf_;  // the class an inner class belongs to; itself for the others
    std::vector<std::string> externalTypes_, libraryTypes_;
    ZipfPick classNamePick_, javaTypePick_, libraryTypePick_, externalTypePick_;
    std::vector<ClassRefs> own_;
    // Parallel to pools_.fields and pools_.methods, true for members outside the image. Each
    // append to one of those pools needs an append here, or later entries are taken for the wrong
    // kind in addUsedReferences().
    std::vector<bool> externalField_, externalMethod_;

    // slots_[i] and plans_[i] describe the same body, because planBodies() goes through the slots
    // in order and adds one plan for each.
    std::vector<MethodPlanSlot> slots_;
    std::deque<PlannedCode> plans_;
    // Finds the plan of a method by class, name and prototype; registerMaps() needs this because
    // it visits methods in image order, not slot order.
    std::map<fixture::IndexResolver::MemberRef, size_t> planOf_;
    CodeStats codeStats_;
    uint64_t methods_ = 0;

    // For each kind of reference, the image index of every pool entry, filled by resolveAll().
    std::vector<uint32_t> indexOf_[kRefKinds];
    // The code callbacks set failed_, and make() reads it after buildDex(). Once it is set,
    // resolveAll() returns false and the remaining bodies are not encoded.
    bool resolved_ = false, failed_ = false;
};

uint32_t AppImageMaker::internString(const std::string& text) {
    // The id offered is the current pool size, which is where a new text lands: the third distinct
    // string gets id 2. For a known text emplace changes nothing and the existing id is returned,
    // so ids stay dense and equal to pool positions.
    auto [it, added] = stringIds_.emplace(text, static_cast<uint32_t>(pools_.strings.size()));
    if (added) pools_.strings.push_back(text);
    return it->second;
}

uint32_t AppImageMaker::internType(const std::string& descriptor) {
    auto [it, added] = typeIds_.emplace(descriptor, static_cast<uint32_t>(pools_.types.size()));
    if (added) pools_.types.push_back(descriptor);
    return it->second;
}

// The type of a field, a parameter or a local: primitives, strings, the
// platform's types, the image's own classes, library types and arrays.
std::string AppImageMaker::valueType() {
    // The weights add up to 1005, so about a quarter of the draws name a class of the image (250)
    // and about a sixth are int (170). The picks used below must exist already, which is why
    // nameClasses() and makeExternalTypes() run before any member is made.
    switch (random_.weighted({170, 80, 40, 15, 10, 15, 150, 50, 90, 250, 90, 45})) {
        case 0: return "I";
        case 1: return "Z";
        case 2: return "J";
        case 3: return "F";
        case 4: return "D";
        case 5: return std::string(1, "BCS"[random_.below(3)]);
        case 6: return "Ljava/lang/String;";
        case 7: return "Ljava/lang/Object;";
        case 8: return kJavaTypes[javaTypePick_.pick(random_)];
        case 9: return classNames_[classNamePick_.pick(random_)];
        case 10: return libraryTypes_[libraryTypePick_.pick(random_)];
        default:
            // Three in ten arrays have a class of the image as element type; the others come from
            // the fixed list.
            if (random_.chance(0.3)) return "[" + classNames_[classNamePick_.pick(random_)];
            return kPrimitiveArrays[random_.below(static_cast<uint32_t>(std::size(kPrimitiveArrays)))];
    }
}

std::string AppImageMaker::protoOf(const std::vector<std::string>& params, const std::string& ret) const {
    std::string proto = "(";
    for (const std::string& p : params) proto += p;
    return proto + ")" + ret;
}

std::vector<std::string> AppImageMaker::someParams(int most) {
    // The index drawn is the number of parameters, and anything above the limit is folded into the
    // limit. With most = 3 the weights 7, 3 and 2 merge, giving none, one, two or three parameters
    // in 35, 35, 18 and 12 percent of draws.
    const int count = std::min(most, static_cast<int>(random_.weighted({35, 35, 18, 7, 3, 2})));
    std::vector<std::string> params;
    for (int i = 0; i < count; ++i) params.push_back(valueType());
    return params;
}

// Adds the reference to the pool and to the list of its invoke kind, without a check for
// duplicates. The caller checks methodKeys_ first and appends to externalMethod_ afterwards.
uint32_t AppImageMaker::addMethodRef(const std::string& cls, const std::string& name,
                                     const std::vector<std::string>& params, const std::string& ret,
                                     InvokeKind kind) {
    // The return type is reduced to one letter. An array is a reference, so "[I" is recorded as
    // 'L', just like a class.
    MethodRef ref{cls, name, protoOf(params, ret), ret[0] == '[' ? 'L' : ret[0], 0, kind};
    // Every call but a static one passes the receiver as its first argument word.
    ref.argWords = kind == InvokeStatic ? 0 : 1;
    for (const std::string& p : params) ref.argWords = static_cast<uint16_t>(ref.argWords + argumentWords(p));
    const uint32_t entry = static_cast<uint32_t>(pools_.methods.size());
    pools_.methods.push_back(ref);
    pools_.invokable[kind].push_back(entry);
    // A virtual method can also be the target of a super call. Both lists hold the same pool
    // entry, so its uses are counted together.
    if (kind == InvokeVirtual) pools_.invokable[InvokeSuper].push_back(entry);
    return entry;
}

// Class descriptors first, so that any member may name any class: packages
// of unequal size, a fifth of the classes inner classes of the one before,
// some shrunk names, some interfaces.
void AppImageMaker::nameClasses() {
    // One package for every 25 classes, but at least eight: 1000 classes share 40 packages.
    const std::vector<std::string> packages = makePackages(random_, std::max(8, classCount_ / 25));
    ZipfPick packagePick(static_cast<uint32_t>(packages.size()), 0.6, random_);
    std::vector<int> inPackage(packages.size(), 0);
    std::set<std::string> taken;
    std::vector<size_t>& outerOf = outerOf_;
    for (int c = 0; c < classCount_; ++c) {
        std::string descriptor;
        // The first class has no predecessor to belong to, so it is always a top-level one.
        bool inner = c > 0 && random_.chance(0.2);
        if (inner) {
            // Climbs from the previous class to its top-level class, so nesting stays one level
            // deep. If class 4 is top-level and 5 is inside it, an inner class 6 starts at 5,
            // moves to 4 and becomes a sibling of 5.
            size_t outer = static_cast<size_t>(c - 1);
            while (outerOf[outer] != outer) outer = outerOf[outer];
            const std::string& host = classNames_[outer];
            // The closing semicolon of the host comes off before the suffix goes on, so
            // "Lcom/x/Foo;" becomes, say, "Lcom/x/Foo$3;". A suffix that starts with a digit is
            // what annotateClass() later takes for an anonymous class.
            descriptor = host.substr(0, host.size() - 1) + "$" +
                         (random_.chance(0.5) ? std::to_string(random_.between(1, 9))
                                              : makeClassName(random_, false, 0)) +
                         ";";
            outerOf.push_back(outer);
        } else {
            const uint32_t p = packagePick.pick(random_);
            // A package path of at most three characters marks shrunk code, and its classes get
            // shrunk names as well. The counter tells the name maker how many top-level classes
            // the package already holds.
            const bool shrunk = packages[p].size() <= 3;
            descriptor = "L" + packages[p] + makeClassName(random_, shrunk, inPackage[p]++) + ";";
            outerOf.push_back(static_cast<size_t>(c));
        }
        // Descriptors must be unique, since they key the method sets and the lookups in the built
        // image. On a clash the class number goes in before the semicolon: for class 12, "La/b;"
        // becomes "La/b12;", and "La/b1212;" if that is taken too.
        while (!taken.insert(descriptor).second) {
            descriptor = descriptor.substr(0, descriptor.size() - 1) + std::to_string(c) + ";";
        }
        classNames_.push_back(descriptor);
        // Inner classes are never interfaces, so the share over all classes is nearer five percent
        // than six.
        const bool isInterface = !inner && random_.chance(0.06);
        classIsInterface_.push_back(isInterface);
        if (isInterface) interfaceTypes_.insert(descriptor);

        uint32_t flags = ACC_PUBLIC | ACC_INTERFACE | ACC_ABSTRACT;
        if (!isInterface) {
            flags = random_.chance(0.75) ? ACC_PUBLIC : 0u;
            if (random_.chance(0.2)) flags |= ACC_FINAL;
        }
        fixture::ClassRecipe& cls = recipe_.addClass(descriptor, flags);
        // An inner class takes the source file of its top-level class. For a top-level class this
        // is its own name, which has to be in classNames_ by now.
        const std::string& host = classNames_[outerOf.back()];
        const size_t slash = host.rfind('/');
        // The text still ends in the semicolon, so the length test below catches names of one or
        // two characters: "ab;" gives "SourceFile", while "Foo;" gives "Foo.java". addField() and
        // makeMembers() later read "SourceFile" as the sign that member names are shrunk too.
        const std::string simple = host.substr(slash == std::string::npos ? 1 : slash + 1);
        cls.sourceFile = simple.size() <= 3 ? "SourceFile" : simple.substr(0, simple.size() - 1) + ".java";
    }
    // Made only after the last class, because the pick covers positions in the finished list.
    classNamePick_ = ZipfPick(static_cast<uint32_t>(classNames_.size()), 1.0, random_);
}

void AppImageMaker::makeExternalTypes() {
    for (const char* t : kJavaTypes) externalTypes_.push_back(t);
    for (const char* t : kJavaInterfaces) interfaceTypes_.insert(t);
    const std::vector<std::string> packages = makeLibraryPackages(random_, 40, "korvane/");
    std::set<std::string> taken(externalTypes_.begin(), externalTypes_.end());
    // A sixth of the number of classes, but at least 40: 1200 classes get up to 200 library types.
    const int count = std::max(40, classCount_ / 6);
    for (int i = 0; i < count; ++i) {
        std::string descriptor = "L" + packages[random_.below(static_cast<uint32_t>(packages.size()))] +
                                 makeClassName(random_, false, 0) + ";";
        // A repeated name is dropped, not drawn again, so the list can end up shorter than count.
        if (!taken.insert(descriptor).second) continue;
        libraryTypes_.push_back(descriptor);
        externalTypes_.push_back(descriptor);
        // Marking a library type as an interface makes the methods later invented for it interface
        // methods.
        if (random_.chance(0.15)) interfaceTypes_.insert(descriptor);
    }
    javaTypePick_ = ZipfPick(static_cast<uint32_t>(std::size(kJavaTypes)), 1.0, random_);
    libraryTypePick_ = ZipfPick(static_cast<uint32_t>(libraryTypes_.size()), 1.0, random_);
    externalTypePick_ = ZipfPick(static_cast<uint32_t>(externalTypes_.size()), 1.0, random_);
}

// The superclass (Object, an earlier class of the image or a library class)
// and, for a quarter of the classes, one interface.
void AppImageMaker::chooseSupertypes(uint32_t c) {
    fixture::ClassRecipe& cls = recipe_.classes[c];
    // The superclass comes from classes with a lower number, so inheritance cannot form a cycle.
    // If the draw hits an interface, the superclass set by addClass() stays. A library superclass
    // is considered only when the first draw fails, so about 14 percent of classes try one (0.7
    // times 0.2).
    if (c > 0 && random_.chance(0.3)) {
        const uint32_t super = random_.below(c);
        if (!classIsInterface_[super]) cls.superclass = classNames_[super];
    } else if (random_.chance(0.2)) {
        cls.superclass = libraryTypes_[libraryTypePick_.pick(random_)];
    }
    if (!random_.chance(0.25)) return;
    std::string implemented =
        kJavaInterfaces[random_.below(static_cast<uint32_t>(std::size(kJavaInterfaces)))];
    // Looks back over at most 199 earlier classes, nearest first, and takes each interface found
    // with a chance of 0.3. For class 500 that means 499 down to 301; for class 0 the loop ends at
    // once. If none is taken, the platform interface drawn above remains.
    for (uint32_t k = c; k-- > 0 && c - k < 200;) {
        if (classIsInterface_[k] && random_.chance(0.3)) {
            implemented = classNames_[k];
            break;
        }
    }
    cls.interfaces.push_back(implemented);
}

// A field of class `c` with a fresh name, in the class and in the pools.
void AppImageMaker::addField(uint32_t c, bool isStatic, std::set<std::string>* names) {
    fixture::ClassRecipe& cls = recipe_.classes[c];
    const bool shrunk = cls.sourceFile == std::string("SourceFile");
    const std::string name = makeFieldName(random_, isStatic, shrunk);
    // Static and instance fields of a class share one set of names, so a name occurs once whatever
    // its type. A clash drops the field before anything is recorded, which keeps the pools and the
    // recipe in step.
    if (!names->insert(name).second) return;
    const std::string type = valueType();
    const uint32_t entry = static_cast<uint32_t>(pools_.fields.size());
    // The field's position in the pool is its identity from here on: the class's own list and the
    // pool's list for static or instance fields both store that number.
    pools_.fields.push_back({cls.descriptor, name, type, isStatic});
    externalField_.push_back(false);
    if (isStatic) {
        uint32_t flags = ACC_STATIC | (random_.chance(0.5) ? ACC_PUBLIC : ACC_PRIVATE);
        if (random_.chance(0.7)) flags |= ACC_FINAL;
        cls.addStaticField(name, type, flags);
        own_[c].staticFields.push_back(entry);
        pools_.staticFields.push_back(entry);
    } else {
        const uint32_t access[] = {ACC_PRIVATE, ACC_PUBLIC, ACC_PROTECTED, 0};
        uint32_t flags = access[random_.weighted({55, 15, 10, 20})];
        if (random_.chance(0.3)) flags |= ACC_FINAL;
        cls.addInstanceField(name, type, flags);
        own_[c].instanceFields.push_back(entry);
        pools_.instanceFields.push_back(entry);
    }
}

// A method of class `c` unless it has one of that name and prototype; one
// with code gets a body planned later.
void AppImageMaker::addMethod(uint32_t c, const std::string& name, const std::vector<std::string>& params,
                              const std::string& ret, uint32_t flags, bool direct) {
    fixture::ClassRecipe& cls = recipe_.classes[c];
    const std::string proto = protoOf(params, ret);
    // The key includes the return type, so two methods may differ in that alone. Returning here,
    // before any list is touched, keeps pools, flags and recipe consistent.
    if (!methodKeys_.insert({cls.descriptor, name, proto}).second) return;
    const bool isStatic = (flags & ACC_STATIC) != 0;
    // Being in an interface decides first, then static, then direct; a static method is also
    // passed with direct set, so the static test has to come before that one.
    const InvokeKind kind = classIsInterface_[c] ? InvokeInterface
                            : isStatic           ? InvokeStatic
                            : direct             ? InvokeDirect
                                                 : InvokeVirtual;
    const uint32_t entry = addMethodRef(cls.descriptor, name, params, ret, kind);
    externalMethod_.push_back(false);
    if (name != "<clinit>") own_[c].methods[kind].push_back(entry);
    fixture::MethodRecipe& method =
        direct ? cls.addDirectMethod(name, proto, flags) : cls.addVirtualMethod(name, proto, flags);
    ++methods_;
    // Abstract methods count in methods_ but get no slot, and so no plan, no code and an empty
    // register map.
    if ((flags & ACC_ABSTRACT) == 0) {
        slots_.push_back({&method, c, {isStatic, params, ret[0] == '[' ? 'L' : ret[0]}});
    }
}

// Fields and methods of class `c`, added to the class and to the pools: a
// constructor always, a static initialiser for some classes with static
// fields, instance and static methods, and fields of every kind of type;
// an interface has a few abstract methods and perhaps constants.
void AppImageMaker::makeMembers(uint32_t c) {
    const fixture::ClassRecipe& cls = recipe_.classes[c];
    // Classes are visited in order and nothing else has interned a type yet, so class c gets type
    // id c.
    own_[c].selfType = internType(cls.descriptor);
    const bool isInterface = classIsInterface_[c];
    const bool shrunk = cls.sourceFile == std::string("SourceFile");
    if (!isInterface) chooseSupertypes(c);
    std::set<std::string> fieldNames;
    // The cap of 40 keeps a long tail of the geometric draw from producing an oversized class.
    // Name clashes can make the real number of fields smaller than the one drawn here.
    const uint32_t staticFields = std::min(random_.geometric(isInterface ? 0.5 : 1.6), 40u);
    for (uint32_t i = 0; i < staticFields; ++i) addField(c, true, &fieldNames);
    // An interface gets no instance fields; its static fields, drawn with a lower setting, stand
    // for constants.
    const uint32_t instanceFields = isInterface ? 0 : std::min(random_.geometric(3.1), 40u);
    for (uint32_t i = 0; i < instanceFields; ++i) addField(c, false, &fieldNames);
    if (isInterface) {
        const uint32_t count = 1 + random_.below(4);
        for (uint32_t i = 0; i < count; ++i) {
            // Name, parameters and return type are drawn step by step, which pins the order of the
            // draws. Two draws placed among the arguments of one call would run in an order the
            // language leaves open.
            const std::string name = makeMethodName(random_, shrunk);
            const std::vector<std::string> params = someParams(3);
            addMethod(c, name, params, returnType(), ACC_PUBLIC | ACC_ABSTRACT, false);
        }
        return;
    }
    const uint32_t visibility[] = {ACC_PUBLIC, ACC_PRIVATE, ACC_PROTECTED, 0};
    const std::vector<std::string> constructorParams = someParams(3);
    // This is the first method added to the class, so the duplicate check cannot reject it and
    // every class that is not an interface has a constructor.
    addMethod(c, "<init>", constructorParams, "V",
              visibility[random_.weighted({70, 10, 5, 15})] | ACC_CONSTRUCTOR, true);
    // A count above zero guarantees at least one static field, since the first name drawn cannot
    // clash with an empty set.
    if (staticFields > 0 && random_.chance(0.5)) {
        addMethod(c, "<clinit>", {}, "V", ACC_STATIC | ACC_CONSTRUCTOR, true);
    }
    const uint32_t others = std::min(random_.geometric(7.28), 150u);
    for (uint32_t i = 0; i < others; ++i) {
        const std::string name = makeMethodName(random_, shrunk);
        const std::vector<std::string> params = someParams(5);
        const std::string ret = returnType();
        // About a third of the methods are direct, which in a dex file means static, private or a
        // constructor: six in ten of these are static and the rest are private instance methods.
        if (random_.chance(0.34)) {
            const uint32_t flags = random_.chance(0.6)
                                       ? ACC_STATIC | (random_.chance(0.5) ? ACC_PUBLIC : ACC_PRIVATE)
                                       : ACC_PRIVATE;
            addMethod(c, name, params, ret, flags | (random_.chance(0.04) ? ACC_SYNTHETIC : 0u), true);
        } else {
            // The weight of ACC_PRIVATE is zero because a private method belongs in the direct
            // list, not among the virtual ones. The table of visibilities is shared with the
            // constructor above, where private is allowed.
            const uint32_t flags = visibility[random_.weighted({60, 0, 12, 28})];
            addMethod(c, name, params, ret, flags | (random_.chance(0.1) ? ACC_FINAL : 0u), false);
        }
    }
}

// The platform and library members the code calls and reads, on the types
// outside the image; the ones used end up in the image's ids.
void AppImageMaker::makeExternalMembers() {
    // Added first and by hand, because the pools keep its entry under a field of its own. Its key
    // goes into methodKeys_ as well, so the loop below cannot add a second reference to the same
    // method.
    pools_.printStackTrace = addMethodRef("Ljava/lang/Throwable;", "printStackTrace", {}, "V", InvokeVirtual);
    externalMethod_.push_back(true);
    methodKeys_.insert({"Ljava/lang/Throwable;", "printStackTrace", "()V"});
    // Six references for every five classes, but at least 100: 1000 classes make 1200 attempts,
    // less the duplicates.
    const int methods = std::max(100, classCount_ * 6 / 5);
    for (int i = 0; i < methods; ++i) {
        const std::string& cls = externalTypes_[externalTypePick_.pick(random_)];
        const bool isInterface = isInterfaceType(cls);
        InvokeKind kind = isInterface ? InvokeInterface : InvokeVirtual;
        std::string name = makeMethodName(random_, false);
        std::string ret = returnType();
        if (!isInterface) {
            // On a class, 60 percent of the methods stay virtual, 25 percent are static and 15
            // percent become constructors, whose name and return type replace the ones already
            // drawn. On an interface this step is skipped and the method is called through the
            // interface.
            const size_t k = random_.weighted({60, 25, 15});
            if (k == 1) kind = InvokeStatic;
            if (k == 2) {
                kind = InvokeDirect;
                name = "<init>";
                ret = "V";
            }
        }
        const std::vector<std::string> params = someParams(4);
        // The check comes before both appends below, so that a duplicate leaves neither the pool
        // nor externalMethod_ one entry longer than the other.
        if (!methodKeys_.insert({cls, name, protoOf(params, ret)}).second) continue;
        addMethodRef(cls, name, params, ret, kind);
        externalMethod_.push_back(true);
    }
    const int fields = std::max(50, classCount_ * 9 / 20);
    std::set<fixture::IndexResolver::MemberRef> fieldKeys;
    for (int i = 0; i < fields; ++i) {
        const std::string& cls = externalTypes_[externalTypePick_.pick(random_)];
        const bool isStatic = random_.chance(0.7);
        // The braces make the name be drawn before the type, since initialisers in a braced list
        // are evaluated from left to right.
        FieldRef ref{cls, makeFieldName(random_, isStatic, false), valueType(), isStatic};
        if (!fieldKeys.insert({ref.cls, ref.name, ref.type}).second) continue;
        const uint32_t entry = static_cast<uint32_t>(pools_.fields.size());
        pools_.fields.push_back(ref);
        externalField_.push_back(true);
        (isStatic ? pools_.staticFields : pools_.instanceFields).push_back(entry);
    }
}

// String literals: a shared pool, and for some classes texts of their own
// (a log tag, a message).
void AppImageMaker::makeLiterals() {
    // 1000 classes make 2200 shared literals. Equal texts share one entry, so the pool may hold
    // fewer than were made.
    const int shared = std::max(200, classCount_ * 11 / 5);
    for (int i = 0; i < shared; ++i) internString(makeLiteral(random_, i));
    for (size_t c = 0; c < own_.size(); ++c) {
        if (!random_.chance(0.45)) continue;
        // The log tag is the simple class name: the part after the last slash, without the
        // semicolon. "Lcom/x/Foo;" has 11 characters and its last slash at 6, so three characters
        // from position 7 give "Foo". The text lives in the common pool too, so code of other
        // classes can draw it.
        const std::string& name = classNames_[c];
        own_[c].strings.push_back(
            internString(name.substr(name.rfind('/') + 1, name.size() - name.rfind('/') - 2)));
        if (random_.chance(0.5))
            own_[c].strings.push_back(internString(makeLiteral(random_, static_cast<int>(c))));
    }
}

// Types that take type arguments in the source, and so a Signature
// annotation where they are used.
bool isGeneric(const std::string& descriptor) {
    // The whole descriptor has to match, so an array such as "[Ljava/util/List;" does not count as
    // generic.
    static const std::set<std::string> generic = {"Ljava/util/List;",
                                                  "Ljava/util/Map;",
                                                  "Ljava/util/Set;",
                                                  "Ljava/util/Iterator;",
                                                  "Ljava/util/Collection;",
                                                  "Ljava/lang/Iterable;",
                                                  "Ljava/util/Comparator;",
                                                  "Ljava/lang/Comparable;",
                                                  "Ljava/util/ArrayList;",
                                                  "Ljava/util/HashMap;",
                                                  "Ljava/util/HashSet;",
                                                  "Ljava/util/LinkedList;",
                                                  "Ljava/lang/ref/WeakReference;",
                                                  "Ljava/lang/Class;"};
    return generic.count(descriptor) != 0;
}

fixture::AnnotationRecipe systemAnnotation(const std::string& type,
                                           std::vector<fixture::AnnotationElement> elements) {
    fixture::AnnotationRecipe a;
    a.visibility = fixture::kVisibilitySystem;
    a.type = type;
    a.elements = std::move(elements);
    return a;
}

fixture::EncodedValue stringArray(const std::vector<std::string>& pieces) {
    std::vector<fixture::EncodedValue> items;
    for (const std::string& p : pieces) items.push_back(fixture::EncodedValue::ofString(p));
    return fixture::EncodedValue::ofArray(items);
}

// The pieces of a generic type's signature, as the compiler splits them:
// "Ljava/util/List<", "Lcom/x/Item;", ">;".
void signaturePieces(const std::string& descriptor, const std::string& argument,
                     std::vector<std::string>* pieces) {
    // The semicolon gives way to the opening bracket and returns in the last piece, so the pieces
    // joined in order read "Ljava/util/List<Lcom/x/Item;>;".
    pieces->push_back(descriptor.substr(0, descriptor.size() - 1) + "<");
    pieces->push_back(argument);
    pieces->push_back(">;");
}

// The metadata some compilers attach to every class they write: a kind, a
// version, an encoded description of the class and the names it uses.
fixture::AnnotationRecipe AppImageMaker::classMetadata(const fixture::ClassRecipe& cls) {
    fixture::AnnotationRecipe a;
    a.visibility = fixture::kVisibilityRuntime;
    a.type = "Lkorvane/meta/ClassMetadata;";
    std::vector<std::string> encoded;
    const uint32_t parts = random_.chance(0.2) ? 2 : 1;
    for (uint32_t i = 0; i < parts; ++i)
        encoded.push_back(makeEncodedText(random_, 40 + random_.geometric(180)));
    // The list of names is read from the finished recipe, so members have to exist before
    // annotations are made. Static fields are not listed.
    std::vector<std::string> names = {cls.descriptor};
    for (const auto* list : {&cls.directMethods, &cls.virtualMethods}) {
        for (const fixture::MethodRecipe& m : *list) {
            names.push_back(m.name);
        }
    }
    for (const fixture::FieldRecipe& f : cls.instanceFields) names.push_back(f.name);
    // The elements stand in ascending order of name, which is the order the dex format uses within
    // an annotation. Keep it when adding one.
    a.elements = {{"d1", stringArray(encoded)},
                  {"d2", stringArray(names)},
                  {"k", fixture::EncodedValue::ofInt(1)},
                  {"mv", fixture::EncodedValue::ofArray({fixture::EncodedValue::ofInt(1),
                                                         fixture::EncodedValue::ofInt(6),
                                                         fixture::EncodedValue::ofInt(0)})}};
    return a;
}

// The pieces of a method's signature when its prototype names a generic
// type, each such type with an argument from `argument`; false otherwise.
template <typename Argument>
bool methodSignature(const std::string& proto, Argument&& argument, std::vector<std::string>* pieces) {
    // Walks the parameters one descriptor at a time. For "(ILjava/util/List;)V" the pieces are
    // "(", "I", "Ljava/util/List<", the argument, ">;" and ")V", and the result is true.
    const size_t close = proto.find(')');
    bool generic = false;
    pieces->push_back("(");
    for (size_t at = 1; at < close;) {
        size_t end = at;
        while (proto[end] == '[') ++end;
        // After any array brackets, a class type runs through its semicolon and a primitive is a
        // single letter. An array therefore stays in one piece together with its element type.
        end = proto[end] == 'L' ? proto.find(';', end) + 1 : end + 1;
        const std::string type = proto.substr(at, end - at);
        if (isGeneric(type)) {
            generic = true;
            signaturePieces(type, argument(), pieces);
        } else {
            pieces->push_back(type);
        }
        at = end;
    }
    const std::string ret = proto.substr(close + 1);
    // A plain return type shares a piece with the closing parenthesis. The result then depends on
    // whether a parameter was generic.
    if (!isGeneric(ret)) {
        pieces->push_back(")" + ret);
        return generic;
    }
    pieces->push_back(")");
    signaturePieces(ret, argument(), pieces);
    return true;
}

fixture::AnnotationRecipe markerAnnotation(uint8_t visibility) {
    fixture::AnnotationRecipe keep;
    keep.visibility = visibility;
    keep.type = "Lkorvane/annotation/Keep;";
    return keep;
}

std::string AppImageMaker::typeArgument() {
    return random_.chance(0.5) ? classNames_[classNamePick_.pick(random_)]
                               : std::string("Ljava/lang/String;");
}

// An inner class's records, an outer class's list of members, the signature
// of a generic interface, the compiler's metadata, a marker now and then.
void AppImageMaker::annotateClass(size_t c, const std::vector<size_t>& members) {
    fixture::ClassRecipe& cls = recipe_.classes[c];
    if (outerOf_[c] != c) {
        const std::string& name = cls.descriptor;
        // Takes what follows the last dollar sign, without the semicolon: "La/Foo$3;" gives "3".
        // The leading digit marks it as anonymous, so its record gets a null name and no access
        // flags. A number added to resolve a name clash goes at the end and does not alter this.
        const std::string simple = name.substr(name.rfind('$') + 1, name.size() - name.rfind('$') - 2);
        const bool anonymous = std::isdigit(static_cast<unsigned char>(simple[0])) != 0;
        cls.annotations.push_back(
            systemAnnotation("Ldalvik/annotation/EnclosingClass;",
                             {{"value", fixture::EncodedValue::ofType(classNames_[outerOf_[c]])}}));
        cls.annotations.push_back(systemAnnotation(
            "Ldalvik/annotation/InnerClass;",
            {{"accessFlags",
              fixture::EncodedValue::ofInt(anonymous ? 0 : static_cast<int32_t>(ACC_PUBLIC | ACC_STATIC))},
             {"name",
              anonymous ? fixture::EncodedValue::ofNull() : fixture::EncodedValue::ofString(simple)}}));
    }
    if (!members.empty()) {
        std::vector<fixture::EncodedValue> types;
        for (size_t m : members) types.push_back(fixture::EncodedValue::ofType(classNames_[m]));
        cls.annotations.push_back(systemAnnotation("Ldalvik/annotation/MemberClasses;",
                                                   {{"value", fixture::EncodedValue::ofArray(types)}}));
    }
    // Looking at the first interface is enough, because chooseSupertypes() adds at most one.
    // Interfaces declared in the image are not in the generic list, so only platform ones lead
    // here.
    if (!cls.interfaces.empty() && isGeneric(cls.interfaces[0])) {
        std::vector<std::string> pieces = {"Ljava/lang/Object;"};
        signaturePieces(cls.interfaces[0], typeArgument(), &pieces);
        cls.annotations.push_back(
            systemAnnotation("Ldalvik/annotation/Signature;", {{"value", stringArray(pieces)}}));
    }
    if (random_.chance(0.45)) cls.annotations.push_back(classMetadata(cls));
    if (random_.chance(0.03)) cls.annotations.push_back(markerAnnotation(fixture::kVisibilityRuntime));
}

// Signatures of generic fields and methods, thrown exceptions, markers.
void AppImageMaker::annotateMembers(fixture::ClassRecipe& cls) {
    for (auto* list : {&cls.staticFields, &cls.instanceFields}) {
        for (fixture::FieldRecipe& f : *list) {
            // The chance is drawn only for generic fields; a plain field uses up no random number.
            if (!isGeneric(f.type) || !random_.chance(0.8)) continue;
            std::vector<std::string> pieces;
            signaturePieces(f.type, typeArgument(), &pieces);
            f.annotations.push_back(
                systemAnnotation("Ldalvik/annotation/Signature;", {{"value", stringArray(pieces)}}));
        }
    }
    for (auto* list : {&cls.directMethods, &cls.virtualMethods}) {
        for (fixture::MethodRecipe& m : *list) {
            std::vector<std::string> pieces;
            // The type arguments are drawn while the pieces are collected, so a generic method
            // advances the random stream even when its signature is then left out.
            const bool generic = methodSignature(
                m.proto, [this] { return typeArgument(); }, &pieces);
            if (generic && random_.chance(0.7)) {
                m.annotations.push_back(
                    systemAnnotation("Ldalvik/annotation/Signature;", {{"value", stringArray(pieces)}}));
            }
            if (random_.chance(0.03)) {
                const std::vector<fixture::EncodedValue> thrown = {fixture::EncodedValue::ofType(
                    kCaughtTypes[random_.below(static_cast<uint32_t>(std::size(kCaughtTypes)))])};
                m.annotations.push_back(systemAnnotation(
                    "Ldalvik/annotation/Throws;", {{"value", fixture::EncodedValue::ofArray(thrown)}}));
            }
            if (random_.chance(0.04)) m.annotations.push_back(markerAnnotation(fixture::kVisibilityBuild));
        }
    }
}

// The annotations the compiler leaves in application code.
void AppImageMaker::annotate() {
    // An inner class always has a higher number than its host, so the member lists are gathered
    // for all classes first. In a single pass a host would be annotated before its inner classes
    // were seen.
    std::vector<std::vector<size_t>> members(recipe_.classes.size());
    for (size_t c = 0; c < recipe_.classes.size(); ++c) {
        if (outerOf_[c] != c) members[outerOf_[c]].push_back(c);
    }
    for (size_t c = 0; c < recipe_.classes.size(); ++c) {
        annotateClass(c, members[c]);
        annotateMembers(recipe_.classes[c]);
    }
}

void AppImageMaker::makePicks() {
    // At this point the type pool holds the image's own classes, and this appends the outside
    // ones. The next loop takes them all as class types, so it has to run before the first array
    // type is interned.
    for (const std::string& t : externalTypes_) internType(t);
    for (uint32_t t = 0; t < pools_.types.size(); ++t) pools_.classTypes.push_back(t);
    for (const char* t : kPrimitiveArrays) pools_.arrayTypes.push_back(internType(t));
    // The same class can be drawn more than once. It then has one entry in the type pool but
    // several places in arrayTypes, which raises its chance of being picked.
    for (int i = 0; i < 40; ++i) {
        pools_.arrayTypes.push_back(internType("[" + classNames_[classNamePick_.pick(random_)]));
    }
    // Kept as descriptors, unlike the lists around it, which hold pool entries.
    for (const char* t : kCaughtTypes) pools_.exceptionTypes.push_back(t);
    auto zipf = [&](size_t n, double exponent) {
        return ZipfPick(static_cast<uint32_t>(n), exponent, random_);
    };
    // Each pick is made for the size its list has now, so no pool may grow after this point.
    pools_.stringPick = zipf(pools_.strings.size(), 0.7);
    pools_.classTypePick = zipf(pools_.classTypes.size(), 0.9);
    pools_.arrayTypePick = zipf(pools_.arrayTypes.size(), 1.2);
    pools_.staticFieldPick = zipf(pools_.staticFields.size(), 0.8);
    pools_.instanceFieldPick = zipf(pools_.instanceFields.size(), 0.8);
    for (int k = 0; k < kInvokeKinds; ++k) pools_.invokePick[k] = zipf(pools_.invokable[k].size(), 0.85);
    // One use counter per pool entry, starting at zero. Later loops index these by pool position,
    // so an entry added afterwards would have no counter.
    pools_.uses[RefString].assign(pools_.strings.size(), 0);
    pools_.uses[RefType].assign(pools_.types.size(), 0);
    pools_.uses[RefField].assign(pools_.fields.size(), 0);
    pools_.uses[RefMethod].assign(pools_.methods.size(), 0);
}

void AppImageMaker::planBodies() {
    for (const MethodPlanSlot& slot : slots_) {
        // Chooses the body's references from the pools and the class's own members, and updates
        // the counters in codeStats_. Image indexes are not known yet, so the plan names its
        // targets by pool entry.
        PlannedCode plan = planCode(random_, pools_, own_[slot.classIndex], slot.shape, codeStats_);
        fixture::MethodRecipe& method = *slot.recipe;
        method.code = fixture::CodeRecipe{};
        method.code->registersSize = plan.registers;
        method.code->insSize = plan.ins;
        method.code->outsSize = plan.outs;
        method.code->tries = plan.tries;
        method.code->debug = plan.debug;
        // Taken before the plan is appended, so it is the position the plan will have. The
        // callback keeps this number and not a pointer to the local plan, which is moved away
        // below.
        const size_t index = plans_.size();
        // Runs once the image's ids are settled and turns the plan into final code units. It
        // captures this, so the maker must stay in place until the image is built. On failure it
        // only records the fact and returns what it has; make() then rejects the whole image.
        method.code->insns = [this, index](const fixture::IndexResolver& ids) {
            Units units;
            if (!resolveAll(ids) || !encodeCode(plans_[index], indexOf_, &units)) failed_ = true;
            return units;
        };
        planOf_[{classNames_[slot.classIndex], method.name, method.proto}] = index;
        plans_.push_back(std::move(plan));
    }
}

// What the code uses of the platform and library members, the literals and
// the types becomes part of the image; what it does not use stays out.
void AppImageMaker::addUsedReferences() {
    // A literal that no body loads is left out, so the size of the pool is an upper limit on the
    // literals in the image, not their number.
    for (size_t i = 0; i < pools_.strings.size(); ++i) {
        if (pools_.uses[RefString][i] != 0) recipe_.addString(pools_.strings[i]);
    }
    for (size_t i = 0; i < pools_.types.size(); ++i) {
        if (pools_.uses[RefType][i] != 0) recipe_.addType(pools_.types[i]);
    }
    for (size_t i = 0; i < pools_.fields.size(); ++i) {
        const FieldRef& f = pools_.fields[i];
        // The image's own fields are passed over because their class already defines them, used or
        // not. The same holds for methods below.
        if (externalField_[i] && pools_.uses[RefField][i] != 0) recipe_.addFieldRef(f.cls, f.name, f.type);
    }
    for (size_t i = 0; i < pools_.methods.size(); ++i) {
        const MethodRef& m = pools_.methods[i];
        if (externalMethod_[i] && pools_.uses[RefMethod][i] != 0)
            recipe_.addMethodRef(m.cls, m.name, m.proto);
    }
}

// The image index of every pool entry the code uses, found once.
bool AppImageMaker::resolveAll(const fixture::IndexResolver& ids) {
    // The first body to be encoded does the lookups for all of them; later calls reuse the tables
    // and ignore their argument. That is valid because every body belongs to the same image.
    if (resolved_) return !failed_;
    resolved_ = true;
    // Tables have the size of the use counters, so a pool entry is also its place here. Entries
    // without a use keep kUnresolved and cost no lookup.
    for (int k = 0; k < kRefKinds; ++k) indexOf_[k].assign(pools_.uses[k].size(), kUnresolved);
    auto store = [](uint32_t* slot, const std::optional<uint32_t>& index) {
        if (index) *slot = *index;
    };
    for (size_t i = 0; i < pools_.strings.size(); ++i) {
        if (pools_.uses[RefString][i] != 0) store(&indexOf_[RefString][i], ids.findString(pools_.strings[i]));
    }
    for (size_t i = 0; i < pools_.types.size(); ++i) {
        if (pools_.uses[RefType][i] != 0) store(&indexOf_[RefType][i], ids.findType(pools_.types[i]));
    }
    for (size_t i = 0; i < pools_.fields.size(); ++i) {
        const FieldRef& f = pools_.fields[i];
        if (pools_.uses[RefField][i] != 0)
            store(&indexOf_[RefField][i], ids.findField(f.cls, f.name, f.type));
    }
    for (size_t i = 0; i < pools_.methods.size(); ++i) {
        const MethodRef& m = pools_.methods[i];
        if (pools_.uses[RefMethod][i] != 0)
            store(&indexOf_[RefMethod][i], ids.findMethod(m.cls, m.name, m.proto));
    }
    return true;
}

// The register maps of the optimized form: one per method in class-data
// order, as wide as the method's registers, with an entry at each call and
// allocation; byte addresses in short methods, word addresses in long ones,
// a few in the differential encoding, none for methods without code or
// without such points.
std::vector<uint8_t> AppImageMaker::registerMaps(const fixture::BuiltDex& dex) {
    fixture::RegisterMapPoolRecipe pool;
    pool.classes.resize(recipe_.classes.size());
    for (const fixture::ClassRecipe& cls : recipe_.classes) {
        // The built image may order its classes differently from the recipe, so maps are stored
        // under the class definition index. Every class of the recipe must be found in the image,
        // since the result is dereferenced unchecked.
        fixture::RegisterMapClass& maps = pool.classes[*dex.classDefIndex(cls.descriptor)];
        for (const auto* list : {&cls.directMethods, &cls.virtualMethods}) {
            // Maps are matched to methods by position, and class data lists methods by rising
            // method index, not in the order they were added. Hence the sort, done separately for
            // direct and virtual methods. Indexes are distinct, so the pointers are never
            // compared.
            std::vector<std::pair<uint32_t, const fixture::MethodRecipe*>> ordered;
            for (const fixture::MethodRecipe& m : *list) {
                ordered.push_back({*dex.ids.findMethod(cls.descriptor, m.name, m.proto), &m});
            }
            std::sort(ordered.begin(), ordered.end());
            for (const auto& entry : ordered) {
                const auto plan = planOf_.find({cls.descriptor, entry.second->name, entry.second->proto});
                if (plan == planOf_.end() || plans_[plan->second].gcPoints.empty()) {
                    // An empty map still takes up a place; without it, the maps of all later
                    // methods in the class would shift by one.
                    maps.maps.push_back(fixture::mapNone());
                    continue;
                }
                const PlannedCode& code = plans_[plan->second];
                // One bit for each register, rounded up to whole bytes: 10 registers need 2 bytes.
                const uint8_t width = static_cast<uint8_t>((code.registers + 7) / 8);
                auto bits = [&] {
                    std::vector<uint8_t> b(width);
                    for (uint8_t& byte : b) byte = static_cast<uint8_t>(random_.next());
                    // Clears the bits beyond the last register. With 10 registers the last byte
                    // covers two of them, so the mask is 0x03. With none the vector is empty, but
                    // the remainder is zero too and back() is not reached.
                    if (code.registers % 8 != 0)
                        b.back() &= static_cast<uint8_t>((1u << (code.registers % 8)) - 1);
                    return b;
                };
                if (random_.chance(0.03)) {
                    // Only the width and the number of entries come from the plan. The data is
                    // random filler, two bytes for each point with the top bit clear, and does not
                    // encode the addresses.
                    std::vector<uint8_t> data(code.gcPoints.size() * 2);
                    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random_.next() & 0x7f);
                    maps.maps.push_back(
                        fixture::mapDifferential(width, static_cast<uint16_t>(code.gcPoints.size()), data));
                } else if (code.units.size() < 256) {
                    // The method has at most 255 code units here, so each address within it fits
                    // in the single byte it is cast to.
                    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> entries;
                    for (uint32_t at : code.gcPoints) entries.push_back({static_cast<uint8_t>(at), bits()});
                    maps.maps.push_back(fixture::mapByteAddress(width, entries));
                } else {
                    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> entries;
                    for (uint32_t at : code.gcPoints) entries.push_back({static_cast<uint16_t>(at), bits()});
                    maps.maps.push_back(fixture::mapWordAddress(width, entries));
                }
            }
        }
    }
    return fixture::buildRegisterMapPool(pool);
}

void AppImageMaker::countStats(const fixture::BuiltDex& dex, AppImageStats* stats) {
    stats->classes = static_cast<uint32_t>(classCount_);
    stats->interfaces =
        static_cast<uint32_t>(std::count(classIsInterface_.begin(), classIsInterface_.end(), true));
    stats->methods = methods_;
    stats->methodsWithCode = plans_.size();
    stats->code = codeStats_;
    stats->strings = dex.ids.strings.size();
    stats->types = dex.ids.types.size();
    stats->protos = dex.ids.protos.size();
    stats->fields = dex.ids.fields.size();
    stats->methodIds = dex.ids.methods.size();
    // Uses and distinct entries are added to what the caller's structure holds, so it has to start
    // at zero. Counters of 3, 0 and 2 add 5 uses and 2 distinct entries.
    for (int k = 0; k < kRefKinds; ++k) {
        for (uint32_t n : pools_.uses[k]) {
            stats->uses[k] += n;
            stats->distinct[k] += n != 0;
        }
    }
    // Pairs each plan with its class through the shared position. Own members other than these do
    // not count, but each single reference to a member of another class does, repeated ones
    // included.
    for (size_t i = 0; i < slots_.size(); ++i) {
        const std::string& self = classNames_[slots_[i].classIndex];
        for (const RefFixup& f : plans_[i].fixups) {
            if (f.kind == RefField && pools_.fields[f.entry].cls != self) ++stats->crossClassUses;
            if (f.kind == RefMethod && pools_.methods[f.entry].cls != self) ++stats->crossClassUses;
        }
    }
}

bool AppImageMaker::make(AppImage* out) {
    nameClasses();
    makeExternalTypes();
    // makeMembers() writes to own_[c], so there must be an entry for every class before the loop
    // starts.
    own_.resize(recipe_.classes.size());
    for (uint32_t c = 0; c < recipe_.classes.size(); ++c) makeMembers(c);
    // Follows the image's own members, so the pools begin with those and the outside ones come
    // after them.
    makeExternalMembers();
    makeLiterals();
    annotate();
    makePicks();
    // Planning decides what is used, so it has to come before addUsedReferences(). That in turn
    // has to come before buildDex(), as the callbacks can find only ids that are part of the
    // recipe.
    planBodies();
    addUsedReferences();
    fixture::BuiltDex dex = fixture::buildDex(recipe_);
    const fixture::IndexResolver& ids = dex.ids;
    // A 16-bit index reaches 0 to 65535, so exactly 65536 ids still pass. Nothing has been written
    // to out yet, and a failed run leaves it as it was.
    if (failed_ || ids.strings.size() > 0x10000 || ids.types.size() > 0x10000 ||
        ids.fields.size() > 0x10000 || ids.methods.size() > 0x10000) {
        std::fprintf(stderr,
                     "%d classes need more ids than 16-bit indexes reach (%zu strings, %zu types, %zu "
                     "fields, %zu methods)\n",
                     classCount_, ids.strings.size(), ids.types.size(), ids.fields.size(),
                     ids.methods.size());
        return false;
    }
    // These draws come after the dex is complete, so changing how maps are made does not alter the
    // dex bytes.
    out->registerMaps = registerMaps(dex);
    countStats(dex, &out->stats);
    out->dex = std::move(dex.bytes);
    return true;
}

// An empty total gives 0 in both helpers, which keeps the report free of divisions by zero.
double percent(uint64_t part, uint64_t whole) {
    return whole == 0 ? 0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}
double ratio(uint64_t part, uint64_t whole) {
    return whole == 0 ? 0 : static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

bool makeAppImage(int classes, AppImage* out) {
    // Without a class there would be no names to draw types from. Each accepted call uses a new
    // maker and so begins again at the fixed seed.
    if (classes < 1) {
        std::fprintf(stderr, "the application image needs at least one class\n");
        return false;
    }
    return AppImageMaker(classes).make(out);
}

void printAppImageStats(FILE* out, const AppImageStats& s) {
    const CodeStats& c = s.code;
    // The base for the percentages of the instruction mix and of the floating-point literals
    // below.
    const uint64_t insns = c.instructions();
    // The average is taken over all methods, abstract ones included: 18000 instructions in 1000
    // methods print as 18.0 even if only 900 have code.
    std::fprintf(out,
                 "%u classes (%u interfaces), %llu methods (%llu with code), %llu instructions (%.1f per "
                 "method), %llu code units\n",
                 s.classes, s.interfaces, static_cast<unsigned long long>(s.methods),
                 static_cast<unsigned long long>(s.methodsWithCode), static_cast<unsigned long long>(insns),
                 ratio(insns, s.methods), static_cast<unsigned long long>(c.codeUnits));
    // The position of a label is the category it names, so the order has to follow the numbering
    // behind kCategories.
    const char* const names[kCategories] = {"moves and returns", "invokes",         "field accesses",
                                            "branches",          "other constants", "const-string",
                                            "the rest",          "payloads"};
    std::fprintf(out, "mix:");
    for (int k = 0; k < kCategories; ++k)
        std::fprintf(out, " %s %.1f%%%s", names[k], percent(c.byCategory[k], insns),
                     k + 1 < kCategories ? "," : "\n");
    std::fprintf(out,
                 "floating-point literals %.3f per method (%.2f%% of instructions); per method %.2f "
                 "positions, %.2f locals; %.1f%% of methods with tries\n",
                 ratio(c.floatLiterals, s.methods), percent(c.floatLiterals, insns),
                 ratio(c.positions, s.methods), ratio(c.locals, s.methods),
                 percent(c.methodsWithTries, s.methods));
    std::fprintf(out, "ids: %zu strings, %zu types, %zu protos, %zu fields, %zu methods\n", s.strings,
                 s.types, s.protos, s.fields, s.methodIds);
    // Labels go by the values of the reference kinds, the same ones that index uses and distinct.
    // A line such as "12 to 4 (3.0 each)" means 12 references to 4 different entries.
    const char* const kinds[kRefKinds] = {"strings", "types", "fields", "methods"};
    std::fprintf(out, "references in code:");
    for (int k = 0; k < kRefKinds; ++k) {
        std::fprintf(out, " %s %llu to %llu (%.1f each)%s", kinds[k],
                     static_cast<unsigned long long>(s.uses[k]),
                     static_cast<unsigned long long>(s.distinct[k]), ratio(s.uses[k], s.distinct[k]),
                     k + 1 < kRefKinds ? "," : "\n");
    }
    // Only field and method references can count as crossing classes, so strings and types are
    // left out of the total as well.
    std::fprintf(out, "field and method references to another class: %.1f%%\n",
                 percent(s.crossClassUses, s.uses[RefField] + s.uses[RefMethod]));
}

}  // namespace bench
