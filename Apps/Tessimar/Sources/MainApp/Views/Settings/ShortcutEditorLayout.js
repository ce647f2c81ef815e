.pragma library

// The spring of the shortcut card's backup column: a response of 0.35 s with a damping fraction of 0.85,
// in the terms of Qt Quick's SpringAnimation, which steps every 16 ms (spring = ω²·0.016, damping =
// 2ζω·0.016 for ω = 2π / 0.35 and ζ = 0.85). It settles in about 0.35 s.
var animation = { "spring": 5.16, "damping": 0.49 }
