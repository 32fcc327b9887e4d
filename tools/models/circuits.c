/* Reference drive stages, simulated sample by sample at an oversampled rate.
 *
 * Every stage is a small nodal circuit: capacitors become trapezoidal companion models, the
 * valve and diode currents stay non-linear, and the node voltages of each sample are found by
 * Newton iteration (damped, warm-started from the previous sample). Linear filters in front of
 * the non-linear part (coupling capacitors, the op-amp gain stage) are run as bilinear filters.
 *
 * Built as a shared library by circuits.py and called through ctypes; doubles throughout.
 */
#include <math.h>
#include <string.h>

/* ---------------------------------------------------------------- helpers */

static double softplus (double x)
{
    return x > 30.0 ? x : (x < -30.0 ? exp (x) : log1p (exp (x)));
}

static double sigmoid (double x)
{
    return 1.0 / (1.0 + exp (-x));
}

static double clampAbs (double v, double limit)
{
    return v > limit ? limit : (v < -limit ? -limit : v);
}

/* Solves a x = b for n <= 4 by Gaussian elimination with partial pivoting; a and b are destroyed. */
static int solveLinear (int n, double a[4][4], double b[4], double x[4])
{
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (fabs (a[r][col]) > fabs (a[pivot][col]))
                pivot = r;
        if (fabs (a[pivot][col]) < 1e-300)
            return 0;
        if (pivot != col)
        {
            for (int c = 0; c < n; ++c)
            {
                double t = a[col][c];
                a[col][c] = a[pivot][c];
                a[pivot][c] = t;
            }
            double t = b[col];
            b[col] = b[pivot];
            b[pivot] = t;
        }
        for (int r = col + 1; r < n; ++r)
        {
            double f = a[r][col] / a[col][col];
            for (int c = col; c < n; ++c)
                a[r][c] -= f * a[col][c];
            b[r] -= f * b[col];
        }
    }
    for (int r = n - 1; r >= 0; --r)
    {
        double s = b[r];
        for (int c = r + 1; c < n; ++c)
            s -= a[r][c] * x[c];
        x[r] = s / a[r][r];
    }
    return 1;
}

/* First-order high-pass (series C into shunt R), bilinear transform at rate fs. */
typedef struct
{
    double b0, b1, a1, x1, y1;
} FirstOrder;

static void highPassInit (FirstOrder* f, double cutoff, double fs)
{
    double k = tan (M_PI * cutoff / fs);
    f->b0 = 1.0 / (1.0 + k);
    f->b1 = -f->b0;
    f->a1 = (k - 1.0) / (k + 1.0);
    f->x1 = f->y1 = 0.0;
}

static double firstOrderRun (FirstOrder* f, double x)
{
    double y = f->b0 * x + f->b1 * f->x1 - f->a1 * f->y1;
    f->x1 = x;
    f->y1 = y;
    return y;
}

/* Grid current of a valve grid against its cathode (smooth diode-like law). */
typedef struct
{
    double gg, cg, xi;
} GridLaw;

static void gridCurrent (const GridLaw* g, double vgk, double* i, double* di)
{
    double sp = softplus (g->cg * vgk) / g->cg;
    double p = pow (sp, g->xi - 1.0);
    *i = g->gg * p * sp;
    *di = g->gg * g->xi * p * sigmoid (g->cg * vgk);
}

/* ------------------------------------------------------ T: triode stage */

typedef struct
{
    double inputGain;  /* volts at the grid per unit of model input */
    double outputGain; /* model output per volt at the load */
    double supply, plateR, cathodeR, cathodeC, gridStopR, couplingCutoff, outputC, loadR;
    double mu, ex, kg1, kp, kvb;
    GridLaw grid;
} TriodeParams;

/* Koren triode plate current and its partial derivatives. */
static void triodeCurrent (const TriodeParams* p, double vgk, double vpk, double* ip, double* dg, double* dp)
{
    *ip = *dg = *dp = 0.0;
    if (vpk <= 0.0)
        return;
    double s = sqrt (p->kvb + vpk * vpk);
    double t = p->kp * (1.0 / p->mu + vgk / s);
    double sp = softplus (t), sg = sigmoid (t);
    double e1 = vpk / p->kp * sp;
    if (e1 <= 0.0)
        return;
    double de1dg = vpk * sg / s;
    double de1dp = sp / p->kp - vpk * vpk * vgk * sg / (s * s * s);
    double pw = pow (e1, p->ex - 1.0);
    *ip = 2.0 * pw * e1 / p->kg1;
    double dipde = 2.0 * p->ex * pw / p->kg1;
    *dg = dipde * de1dg;
    *dp = dipde * de1dp;
}

/* Node voltages x = (grid, cathode, plate); cathode capacitor and output branch as companions. */
static void triodeResiduals (const TriodeParams* p, double vin, const double x[3], double gCk, double hCk, double aOut,
                             double bOut, double f[3], double j[4][4])
{
    double vg = x[0], vk = x[1], vp = x[2];
    double ig, dig, ip, dg, dp;
    gridCurrent (&p->grid, vg - vk, &ig, &dig);
    triodeCurrent (p, vg - vk, vp - vk, &ip, &dg, &dp);

    f[0] = (vin - vg) / p->gridStopR - ig;
    f[1] = ip + ig - vk / p->cathodeR - (gCk * vk + hCk);
    f[2] = (p->supply - vp) / p->plateR - ip - (aOut * vp + bOut);

    j[0][0] = -1.0 / p->gridStopR - dig;
    j[0][1] = dig;
    j[0][2] = 0.0;
    j[1][0] = dg + dig;
    j[1][1] = -dg - dp - dig - 1.0 / p->cathodeR - gCk;
    j[1][2] = dp;
    j[2][0] = -dg;
    j[2][1] = dg + dp;
    j[2][2] = -1.0 / p->plateR - dp - aOut;
}

static int newton (int n, double x[4], const double stepLimit[4],
                   void (*residuals) (const void*, double, const double*, const double*, double*, double[4][4]),
                   const void* params, double vin, const double* companions)
{
    for (int iter = 0; iter < 400; ++iter)
    {
        double f[4], j[4][4], dx[4], rhs[4];
        residuals (params, vin, x, companions, f, j);
        for (int i = 0; i < n; ++i)
            rhs[i] = -f[i];
        if (! solveLinear (n, j, rhs, dx))
            return 0;
        double largest = 0.0;
        for (int i = 0; i < n; ++i)
        {
            dx[i] = clampAbs (dx[i], stepLimit[i]);
            x[i] += dx[i];
            double rel = fabs (dx[i]) / stepLimit[i];
            largest = rel > largest ? rel : largest;
        }
        if (largest < 1e-10)
            return iter + 1;
    }
    return 0;
}

static void triodeAdapter (const void* params, double vin, const double* x, const double* c, double* f, double j[4][4])
{
    triodeResiduals ((const TriodeParams*) params, vin, x, c[0], c[1], c[2], c[3], f, j);
}

/* Returns the number of samples whose Newton iteration did not converge. */
long qm_triode (const TriodeParams* p, const double* in, double* out, long n, double fs)
{
    const double dt = 1.0 / fs;
    const double limits[4] = { 2.0, 1.0, 5.0, 1.0 };
    double x[4] = { 0.0, 1.0, 150.0, 0.0 };
    double dc[4] = { 0.0, 0.0, 0.0, 0.0 };
    long failures = 0;

    /* Operating point: capacitors open. */
    newton (3, x, limits, triodeAdapter, p, 0.0, dc);

    FirstOrder coupling;
    highPassInit (&coupling, p->couplingCutoff, fs);
    double gCk = 2.0 * p->cathodeC / dt, vkPrev = x[1], iCkPrev = 0.0;
    double kOut = dt / (2.0 * p->outputC), vcOut = x[2], iOutPrev = 0.0;

    for (long i = 0; i < n; ++i)
    {
        double vin = p->inputGain * firstOrderRun (&coupling, in[i]);
        double c[4] = { gCk, -(gCk * vkPrev + iCkPrev), 1.0 / (p->loadR + kOut),
                        -(vcOut + kOut * iOutPrev) / (p->loadR + kOut) };
        if (! newton (3, x, limits, triodeAdapter, p, vin, c))
            ++failures;
        iCkPrev = c[0] * x[1] + c[1];
        vkPrev = x[1];
        double iOut = c[2] * x[2] + c[3];
        vcOut += kOut * (iOut + iOutPrev);
        iOutPrev = iOut;
        /* The stage inverts; the sign keeps the model's output in phase with its input. */
        out[i] = -p->outputGain * iOut * p->loadR;
    }
    return failures;
}

/* ---------------------------------------------- P1: push-pull pentodes */

typedef struct
{
    double inputGain, outputGain;
    double supply, screen, cathodeR, cathodeC, gridStopR, couplingCutoff, plateToPlateR;
    double mu, ex, kg1, kp, kvb;
    GridLaw grid;
} PentodeParams;

/* Koren pentode plate current with partial derivatives by control grid, screen and plate. */
static void pentodeCurrent (const PentodeParams* p, double vg1k, double vg2k, double vpk, double* ip, double* d1,
                            double* d2, double* dp)
{
    *ip = *d1 = *d2 = *dp = 0.0;
    if (vg2k <= 0.0)
        return;
    double t = p->kp * (1.0 / p->mu + vg1k / vg2k);
    double sp = softplus (t), sg = sigmoid (t);
    double e1 = vg2k / p->kp * sp;
    if (e1 <= 0.0)
        return;
    double pw = pow (e1, p->ex - 1.0);
    double a = 2.0 * pw * e1 / p->kg1;
    double dade = 2.0 * p->ex * pw / p->kg1;
    double b = atan (vpk / p->kvb);
    double dbdp = (1.0 / p->kvb) / (1.0 + (vpk / p->kvb) * (vpk / p->kvb));
    *ip = a * b;
    *d1 = dade * sg * b;
    *d2 = dade * (sp / p->kp - sg * vg1k / vg2k) * b;
    *dp = a * dbdp;
}

/* x = (grid A, grid B, cathode, half-primary voltage u); plate A at supply - u, plate B at supply + u. */
static void pentodeResiduals (const PentodeParams* p, double vin, const double x[4], double gCk, double hCk,
                              double f[4], double j[4][4])
{
    double vga = x[0], vgb = x[1], vk = x[2], u = x[3];
    double iga, diga, igb, digb;
    gridCurrent (&p->grid, vga - vk, &iga, &diga);
    gridCurrent (&p->grid, vgb - vk, &igb, &digb);
    double ia, a1, a2, ap, ib, b1, b2, bp;
    pentodeCurrent (p, vga - vk, p->screen - vk, p->supply - u - vk, &ia, &a1, &a2, &ap);
    pentodeCurrent (p, vgb - vk, p->screen - vk, p->supply + u - vk, &ib, &b1, &b2, &bp);
    double r = p->plateToPlateR / 4.0;

    f[0] = (vin - vga) / p->gridStopR - iga;
    f[1] = (-vin - vgb) / p->gridStopR - igb;
    f[2] = ia + ib + iga + igb - vk / p->cathodeR - (gCk * vk + hCk);
    f[3] = r * (ia - ib) - u;

    double dia[4] = { a1, 0.0, -a1 - a2 - ap, -ap };
    double dib[4] = { 0.0, b1, -b1 - b2 - bp, bp };
    memset (j, 0, sizeof (double) * 16);
    j[0][0] = -1.0 / p->gridStopR - diga;
    j[0][2] = diga;
    j[1][1] = -1.0 / p->gridStopR - digb;
    j[1][2] = digb;
    for (int c = 0; c < 4; ++c)
    {
        j[2][c] = dia[c] + dib[c];
        j[3][c] = r * (dia[c] - dib[c]);
    }
    j[2][0] += diga;
    j[2][1] += digb;
    j[2][2] += -diga - digb - 1.0 / p->cathodeR - gCk;
    j[3][3] -= 1.0;
}

static void pentodeAdapter (const void* params, double vin, const double* x, const double* c, double* f, double j[4][4])
{
    pentodeResiduals ((const PentodeParams*) params, vin, x, c[0], c[1], f, j);
}

long qm_pushpull (const PentodeParams* p, const double* in, double* out, long n, double fs)
{
    const double dt = 1.0 / fs;
    const double limits[4] = { 2.0, 2.0, 2.0, 5.0 };
    double x[4] = { 0.0, 0.0, 10.0, 0.0 };
    double dc[2] = { 0.0, 0.0 };
    long failures = 0;

    newton (4, x, limits, pentodeAdapter, p, 0.0, dc);

    FirstOrder coupling;
    highPassInit (&coupling, p->couplingCutoff, fs);
    double gCk = 2.0 * p->cathodeC / dt, vkPrev = x[2], iCkPrev = 0.0;

    for (long i = 0; i < n; ++i)
    {
        double vin = p->inputGain * firstOrderRun (&coupling, in[i]);
        double c[2] = { gCk, -(gCk * vkPrev + iCkPrev) };
        if (! newton (4, x, limits, pentodeAdapter, p, vin, c))
            ++failures;
        iCkPrev = c[0] * x[2] + c[1];
        vkPrev = x[2];
        out[i] = p->outputGain * x[3];
    }
    return failures;
}

/* ------------------------------------------------- P2: diode clipper */

typedef struct
{
    double inputGain, outputGain;
    double feedbackR, groundR, groundC; /* op-amp gain stage, capacitor in the ground leg */
    double rail;                        /* op-amp output swing limit, volts */
    double seriesR, shuntC;             /* RC into the diode pair */
    double saturationI, emission, thermalV;
    double couplingCutoff;
} ClipperParams;

/* Solves (v1 - v)/R = gC v + hC + 2 Is sinh(v / nVt) for v: monotonic, so Newton safeguarded by a bracket. */
static double clipperNode (const ClipperParams* p, double v1, double gC, double hC, double guess, int* ok)
{
    double nvt = p->emission * p->thermalV;
    double lo = -fabs (v1) - fabs (hC) / gC - 1.0, hi = -lo;
    double v = guess < lo || guess > hi ? 0.0 : guess;
    for (int iter = 0; iter < 200; ++iter)
    {
        double e = v / nvt;
        double sh = e > 700.0 ? 1e300 : (e < -700.0 ? -1e300 : sinh (e));
        double ch = e > 700.0 || e < -700.0 ? 1e300 : cosh (e);
        double f = (v1 - v) / p->seriesR - gC * v - hC - 2.0 * p->saturationI * sh;
        double df = -1.0 / p->seriesR - gC - 2.0 * p->saturationI * ch / nvt;
        if (f > 0.0)
            lo = v;
        else
            hi = v;
        double next = v - f / df;
        if (! (next > lo && next < hi))
            next = 0.5 * (lo + hi);
        if (fabs (next - v) < 1e-13 || hi - lo < 1e-13)
        {
            *ok = 1;
            return next;
        }
        v = next;
    }
    *ok = 0;
    return v;
}

long qm_clipper (const ClipperParams* p, const double* in, double* out, long n, double fs)
{
    const double dt = 1.0 / fs;
    FirstOrder coupling;
    highPassInit (&coupling, p->couplingCutoff, fs);

    /* Non-inverting stage: gain 1 + Rf / (Rg + 1/sC), bilinear. */
    double tauG = p->groundR * p->groundC, k = 2.0 / dt;
    double n0 = 1.0 + (p->groundR + p->feedbackR) * p->groundC * k, n1 = 1.0 - (p->groundR + p->feedbackR) * p->groundC * k;
    double d0 = 1.0 + tauG * k, d1 = 1.0 - tauG * k;
    double gx1 = 0.0, gy1 = 0.0;

    double gC = 2.0 * p->shuntC / dt, vPrev = 0.0, iCPrev = 0.0, v = 0.0;
    long failures = 0;
    for (long i = 0; i < n; ++i)
    {
        double x = p->inputGain * firstOrderRun (&coupling, in[i]);
        double g = (n0 * x + n1 * gx1 - d1 * gy1) / d0;
        gx1 = x;
        gy1 = g;
        double v1 = p->rail * tanh (g / p->rail);
        double hC = -(gC * vPrev + iCPrev);
        int ok = 0;
        v = clipperNode (p, v1, gC, hC, v, &ok);
        if (! ok)
            ++failures;
        iCPrev = gC * v + hC;
        vPrev = v;
        out[i] = p->outputGain * v;
    }
    return failures;
}
