// Scales the voiced frames of the F0 curve by the "factor" control.
plugin({
  id: "fx.test.scale",
  version: "1.0.0",
  name: "Scale",
  preservesUnvoiced: true,
  postPitch(ctx, params) {
    const factor = typeof params.factor === "number" ? params.factor : 1.01;
    const f0 = ctx.f0.map((hz) => (hz > 0 ? hz * factor : hz));
    return { f0: f0 };
  },
});
