// Matrix arithmetic, the matrix built-ins and the matrix stack, and the current matrices.
#include <cmath>

#include "runner/graphics/Function_Matrix.h"
#include "runner/runtime/values/Array.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Script_Object_TestSupport.h"

namespace {

// The tests check matrix arithmetic against numbers worked by hand, then the same operations
// through the script built-ins, then the stored current matrices. Rows takes sixteen floats in
// storage order and ExpectNear compares element by element, so an expected matrix reads as four
// rows with the translation in elements 12 to 14. Points act as row vectors, which is why the left
// factor of a product works first. The MatrixBuiltins cases register the functions in SetUp, call
// them by name and turn the answered arrays back with Read, while the CurrentMatrices cases rest
// on a display fixture.
Matrix Rows(std::initializer_list<float> values) {
    Matrix m{};
    int i = 0;
    for (float v : values) m[i++] = v;
    return m;
}

// A quarter turn computed in floats leaves tiny remainders where the hand-written matrix has 0, so
// exact equality would fail; the index in the message tells which element is off.
void ExpectNear(const Matrix& a, const Matrix& b, float tolerance = 1e-6f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

TEST(MatrixMath, BuildRotatesTurnsAboutZThenScalesThenMoves) {
    Matrix m, rz;
    Matrix_BuildTransform(&m, 0, 0, 0, 0, 0, 90, 1, 1, 1);
    ExpectNear(m, Rows({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    Matrix_BuildRotationZ(&rz, 90);
    ExpectNear(m, rz);
    // The point (1, 0, 0) picks out row 0, which is (0, -1, 0), so a positive quarter turn about Z
    // sends +x to -y.
    const float p[3] = {1, 0, 0};
    float out[3];
    Matrix_TransformPoint(m, p, out);
    EXPECT_NEAR(out[0], 0, 1e-6);
    EXPECT_NEAR(out[1], -1, 1e-6);
    Matrix_BuildTransform(&m, 7, 8, 9, 0, 0, 0, 2, 3, 5);
    ExpectNear(m, Rows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 5, 0, 7, 8, 9, 1}));
    // With a rotation, the scale multiplies the columns: it acts after the rotation.
    Matrix_BuildTransform(&m, 0, 0, 0, 0, 0, 90, 2, 3, 1);
    // The turn first gives (0, -1, 0) and the y scale of 3 then makes it -3. Scaling before
    // turning would stretch x by 2 and end at -2.
    Matrix_TransformPoint(m, p, out);
    EXPECT_NEAR(out[1], -3, 1e-5);
}

TEST(MatrixMath, MultiplyAppliesTheLeftMatrixFirst) {
    Matrix translate, scale, both;
    Matrix_BuildTransform(&translate, 1, 0, 0, 0, 0, 0, 1, 1, 1);
    Matrix_BuildTransform(&scale, 0, 0, 0, 0, 0, 0, 10, 10, 10);
    // x goes 1 + 1 = 2, then 2 * 10 = 20. In the other order it would be 1 * 10 + 1 = 11, so the
    // 20 fixes the order of the factors.
    Matrix_Multiply(&both, translate, scale);
    const float p[3] = {1, 1, 1};
    float out[3];
    Matrix_TransformPoint(both, p, out);
    EXPECT_FLOAT_EQ(out[0], 20);
    EXPECT_FLOAT_EQ(out[1], 10);
    Matrix other;
    Matrix_Multiply4x4(&other, translate, scale);
    ExpectNear(both, other);
}

TEST(MatrixMath, ProjectionsAndTheirDegenerateCases) {
    Matrix m;
    // A width of 0, and below it a near plane equal to the far plane, would divide by zero; the
    // builders answer identity for both.
    Matrix_BuildOrtho(&m, 0, 100, 1, 10);
    ExpectNear(m, Matrix_Identity());
    Matrix_BuildPerspective(&m, 100, 100, 5, 5);
    ExpectNear(m, Matrix_Identity());
    // A negative height is accepted and flips the sign of element 5. Depth runs from 0 at the near
    // plane to 1 at the far one, so element 14 is near / (near - far).
    Matrix_BuildOrtho(&m, 640, -480, 1, 32000);
    EXPECT_FLOAT_EQ(m[0], 2.0f / 640);
    EXPECT_FLOAT_EQ(m[5], -2.0f / 480);
    EXPECT_FLOAT_EQ(m[14], 1.0f / (1 - 32000));
    // Worked through for width 2, height 4, near 1, far 3: 2 * 1 / 2 = 1, 2 * 1 / 4 = 0.5, 3 / (3
    // - 1) = 1.5 and -1 * 3 / (3 - 1) = -1.5. The 1 in element 11 copies z into w for the
    // perspective divide.
    Matrix_BuildPerspective(&m, 2, 4, 1, 3);
    ExpectNear(m, Rows({1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0}));
    // The angle is in radians and spans the vertical: 1 / tan(45 degrees) = 1 goes to element 5,
    // and dividing by the aspect of 2 gives 0.5 in element 0.
    Matrix_BuildPerspectiveFov(&m, 3.14159265f / 2, 2, 1, 3);
    EXPECT_NEAR(m[5], 1.0f, 1e-6);
    EXPECT_NEAR(m[0], 0.5f, 1e-6);
    Matrix_BuildPerspective(&m, NAN, 1, 1, 2);
    EXPECT_TRUE(std::isnan(m[0])) << "a NaN passes the zero tests";
}

TEST(MatrixMath, LookAtAndInverse) {
    // The eye looks straight along +z with y up, so the view axes match the world axes and only
    // the move by minus the eye position, (-1, -2, 5), remains.
    const float eye[3] = {1, 2, -5}, target[3] = {1, 2, 0}, up[3] = {0, 1, 0};
    Matrix view;
    Matrix_BuildLookAt(&view, eye, target, up);
    ExpectNear(view, Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, 5, 1}));
    // Matrix_Invert works in place, hence the copy of view, which is still needed for the product.
    Matrix inverse = view, product;
    ASSERT_TRUE(Matrix_Invert(&inverse));
    Matrix_Multiply(&product, view, inverse);
    ExpectNear(product, Matrix_Identity());
    Matrix singular{};
    // Three rows stay all zero, so the determinant is 0. The refusal must leave the caller's
    // matrix as it was, not half reduced.
    singular[0] = 2;
    const Matrix before = singular;
    EXPECT_FALSE(Matrix_Invert(&singular));
    ExpectNear(singular, before);
    // With eye and target equal the viewing direction has length zero and cannot be normalised, so
    // non-finite values come out; this builder has no identity fallback like the projections.
    const float same[3] = {1, 2, -5};
    Matrix_BuildLookAt(&view, eye, same, up);
    EXPECT_FALSE(std::isfinite(view[0]) && std::isfinite(view[2]));
}

class MatrixBuiltins : public ScriptObjectTest {
protected:
    void SetUp() override {
        ScriptObjectTest::SetUp();
        Matrix_RegisterBuiltins();
    }
    static RValue R(double d) { return RValue_MakeReal(d); }
    // Script arrays hold doubles, so each float is widened here and narrowed again in Read.
    static RValue Array16(const Matrix& m) {
        double values[16];
        for (int i = 0; i < 16; ++i) values[i] = m[i];
        RValue v = RValue_MakeUndefined();
        RValue_CreateRealArray(&v, 16, values);
        return v;
    }
    static Matrix Read(const RValue& v) {
        Matrix m{};
        EXPECT_EQ(RValue_Kind(&v), VALUE_ARRAY);
        // EXPECT_EQ does not stop the function, so the kind is tested again before pArray is
        // touched. A wrong length gives a zero matrix, which then fails the caller's comparison.
        if (RValue_Kind(&v) != VALUE_ARRAY || v.pArray->length != 16) return m;
        for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(v.pArray->elements[i].val);
        return m;
    }
    static std::string Report(const char* name, std::vector<RValue> args) {
        return ReportedBy([&] {
            HeldValue result;
            Call(name, &result.value, args);
        });
    }
    // The top is read through the built-in itself, so the stack tests see what a script would see.
    static Matrix Top() {
        HeldValue top;
        Call("matrix_stack_top", &top.value, {});
        return Read(top.value);
    }
};

TEST_F(MatrixBuiltins, BuildAndMultiplyAnswerArraysOf16Reals) {
    HeldValue m;
    Call("matrix_build", &m.value, {R(0), R(0), R(0), R(0), R(0), R(90), R(1), R(1), R(1)});
    ExpectNear(Read(m.value), Rows({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    HeldValue product;
    // Two quarter turns make a half turn, which negates x and y and leaves z alone.
    Call("matrix_multiply", &product.value, {m.value, m.value});
    ExpectNear(Read(product.value), Rows({-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    HeldValue point;
    Call("matrix_transform_vertex", &point.value, {m.value, R(1), R(0), R(0)});
    ASSERT_EQ(RValue_Kind(&point.value), VALUE_ARRAY);
    ASSERT_EQ(point.value.pArray->length, 3);
    EXPECT_NEAR(point.value.pArray->elements[1].val, -1, 1e-6);
    HeldValue identity;
    // The same zero width as in the arithmetic test: the ortho built-in reports nothing here and
    // passes on the identity, whereas the perspective ones raise an error.
    Call("matrix_build_projection_ortho", &identity.value, {R(0), R(100), R(1), R(10)});
    ExpectNear(Read(identity.value), Matrix_Identity());
}

TEST_F(MatrixBuiltins, RefusalsNameTheBuiltin) {
    HeldValue array;
    Call("matrix_build_identity", &array.value, {});
    // Three elements pass the test for being an array and fail the one for length, which separates
    // the two messages a built-in can give.
    HeldValue shortArray;
    const double three[3] = {1, 2, 3};
    RValue_CreateRealArray(&shortArray.value, 3, three);
    struct Case { const char* name; std::vector<RValue> args; const char* message; };
    const Case cases[] = {
        {"matrix_build", {R(0)}, "Illegal argument count or type"},
        {"matrix_get", {R(3)}, "Illegal matrix type"},
        {"matrix_get", {R(-1)}, "Illegal matrix type"},
        {"matrix_set", {R(0), R(1)}, "Illegal argument type, expecting matrix"},
        {"matrix_set", {R(0), shortArray.value}, "Illegal matrix"},
        {"matrix_multiply", {array.value}, "Illegal argument count expected 2 got 1"},
        {"matrix_multiply", {array.value, R(1)}, "Illegal argument type expected array"},
        {"matrix_multiply", {array.value, shortArray.value}, "Illegal matrix expected array with 16 elements"},
        {"matrix_transform_vertex", {R(1), R(0), R(0), R(0)}, "Illegal argument type"},
        {"matrix_build_projection_perspective", {R(0), R(100), R(1), R(10)},
         "matrix_build_projection_perspective() - can't have width or height of zero"},
        {"matrix_build_projection_perspective_fov", {R(60), R(0), R(1), R(10)},
         "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"},
        {"matrix_stack_push", {R(3)}, "matrix_stack_push() - argument must be matrix"},
        {"matrix_stack_push", {shortArray.value}, "matrix_stack_push() - matrix not valid"},
        {"matrix_stack_set", {R(3)}, "matrix_stack_set() - expects matrix"},
        {"matrix_stack_set", {shortArray.value}, "matrix_stack_set() - Illegal matrix"},
    };
    for (const Case& c : cases) EXPECT_EQ(Report(c.name, c.args), c.message) << c.name;
    // 1.0 stands for an empty stack. The two refused pushes above must not have raised the depth
    // before checking their argument.
    HeldValue none;
    Call("matrix_stack_is_empty", &none.value, {});
    EXPECT_EQ(none.value.val, 1.0) << "failed pushes left the stack as it was";
}

TEST_F(MatrixBuiltins, TheStackHolds50PushesAndPopsBackToIdentity) {
    HeldValue m;
    Call("matrix_build", &m.value, {R(5), R(0), R(0), R(0), R(0), R(0), R(1), R(1), R(1)});
    HeldValue scale;
    Call("matrix_build", &scale.value, {R(0), R(0), R(0), R(0), R(0), R(0), R(2), R(2), R(2)});
    HeldValue ignored;
    Call("matrix_stack_push", &ignored.value, {m.value});
    Call("matrix_stack_push", &ignored.value, {scale.value});
    // The new top is M x old top: the scale applies first, then the earlier translation.
    ExpectNear(Top(), Rows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 0, 0, 1}));
    // Two pushes are already made, so i from 2 to 49 adds 48 and reaches 50; the one after the
    // loop is the 51st. A push without an argument is accepted.
    for (int i = 2; i < 50; ++i) EXPECT_EQ(Report("matrix_stack_push", {}), "") << i;
    EXPECT_EQ(Report("matrix_stack_push", {}), "matrix_stack_push() - stack is full");
    // Set replaces the top without adding a level, so the pop that follows finds only the bottom
    // and has to bring back identity in place of m.
    Call("matrix_stack_clear", &ignored.value, {});
    Call("matrix_stack_set", &ignored.value, {m.value});
    Call("matrix_stack_pop", &ignored.value, {});
    ExpectNear(Top(), Matrix_Identity());
    HeldValue empty;
    Call("matrix_stack_is_empty", &empty.value, {});
    EXPECT_EQ(empty.value.val, 1.0);
}

TEST_F(MatrixBuiltins, WithoutTheGenerationFlagTheStackIsNotRegistered) {
    // The table filled by SetUp has to go first, or its stack functions would still be found and
    // the count would be too high. The flag is set back before the checks so that later tests get
    // the stack registered.
    Function_FreeTable();
    Graphics_SetUsesLayers(false);
    Matrix_RegisterBuiltins();
    Graphics_SetUsesLayers(true);
    EXPECT_EQ(Function_Count(), 12);
    EXPECT_GE(Row("draw_flush"), 0);
    EXPECT_LT(Row("matrix_stack_push"), 0);
}

class CurrentMatrices : public graphics_test::DisplayFixture {};

TEST_F(CurrentMatrices, MatrixGetAndSetRoundTripThroughTheBuiltins) {
    StartRecording();
    Matrix world;
    Matrix_BuildTransform(&world, 3, 4, 0, 0, 0, 0, 2, 2, 1);
    Matrix_Set(MATRIX_WORLD, world);
    Matrix got, view, wv;
    Matrix_Get(MATRIX_WORLD, &got);
    ExpectNear(got, world);
    Matrix_Get(MATRIX_VIEW, &view);
    // World-view is not set by this test: it has to follow from the world just stored and the
    // current view, with world as the left factor.
    Matrix_Get(MATRIX_WORLD_VIEW, &wv);
    Matrix expected;
    Matrix_Multiply(&expected, world, view);
    ExpectNear(wv, expected);
}

TEST_F(CurrentMatrices, WithoutADeviceSetStoresNothingButTheViewFlagIsStillSet) {
    Matrix_ResetAll();
    Graphics_UpdateViewBounds();
    Matrix moved = Matrix_Identity();
    moved[12] = 9;
    Graphics_UpdateViewBounds();
    // The flag must be down at this point, otherwise the true at the end could be left over from
    // earlier and would prove nothing.
    ASSERT_FALSE(Graphics_ViewChanged());
    Matrix_Set(MATRIX_WORLD, moved);
    Matrix got;
    Matrix_Get(MATRIX_WORLD, &got);
    // Element 12 is the x translation, so a stored matrix would show the 9 here.
    EXPECT_EQ(got[12], 0.0f);
    Matrix_SetAndMarkView(MATRIX_WORLD, moved);
    EXPECT_TRUE(Graphics_ViewChanged());
}

}  // namespace
