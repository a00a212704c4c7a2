/*
 * Holds every help text as a constant array of key, English and Japanese strings, and turns it on
 * request into a map from key to one combined text. getHelpTexts decodes both UTF-8 paragraphs and
 * joins them with a pair of newlines. That joined form is what layoutHelpText splits at its first
 * newline, so each English paragraph must stay free of newlines. The array is never modified, and
 * each call builds a new, independent table from it.
 */
#include "editor/HelpTexts.h"

namespace
{
// Plain pointers to string literals of static storage, so the constexpr array owns no data and
// needs no construction at run time.
struct HelpEntry
{
    // Used as the table key exactly as written; juce::String comparison is case-sensitive, so a
    // lookup must spell the key identically.
    const char* key;
    // Decoded with CharPointer_UTF8, so it must be valid UTF-8 and contain no newline. Non-ASCII
    // characters in these narrow literals appear as hex byte escapes. Where such an escape would
    // be followed by a digit, the literal is split into two adjacent literals, because a hex
    // escape keeps consuming hex digits.
    const char* english;  // UTF-8
    // Joined after the pair of newlines and broken by the Japanese line breaker, which ends a line
    // at every newline, so a newline here would force an extra line break.
    const char* japanese; // UTF-8
};

// Key, English paragraph, Japanese paragraph. The Japanese keeps the panel's
// own names of controls and menu entries in Latin letters.
constexpr HelpEntry helpEntries[] = {
    { "inputTrim",
      "Adjusts the input level within \xc2\xb1"
      "24\u00a0dB. Nominal input: +4\u00a0dBu = -18\u00a0dBFS. Knob color changes with signal level. The reference level can be "
      "configured in the settings menu.",
      u8"入力レベルを ±24\u00a0dB の範囲で調整します。標準入力レベル：+4\u00a0dBu = -18\u00a0dBFS。ノブの色は信号レベルに応じて変化します。"
      u8"基準レベルは設定メニューで変更できます。" },
    { "outputTrim",
      "Adjusts the output level within \xc2\xb1"
      "24\u00a0dB. Knob color changes with signal level. Hover or click to reveal the Dry/Wet knob.",
      u8"出力レベルを ±24\u00a0dB の範囲で調整します。ノブの色は信号レベルに応じて変化します。マウスを重ねるかクリックすると "
      u8"Dry/Wet ノブが表示されます。" },
    { "rmsMeter",
      "RMS meter displaying input and output levels simultaneously. Use for gain staging. The reference level can be "
      "configured in the settings menu.",
      u8"入力と出力のレベルを同時に表示する RMS メーターです。ゲインステージングに役立ちます。基準レベルは設定メニューで変更"
      u8"できます。" },
    { "peakMeter", "Sample-accurate peak meter. Click to reset peak hold.",
      u8"サンプル精度のピークメーターです。クリックするとピークホールドをリセットします。" },
    { "tubeDrive",
      "Models the dynamic behavior of a vacuum tube line amplifier. The tube's compression characteristic strongly "
      "affects the perceived level, which may appear to decrease. Adjust with Output Trim as needed.",
      u8"真空管ラインアンプの動的挙動を再現します。特に真空管のコンプレッション動作が強く作用するため、聴感上のレベルが下がる傾向"
      u8"にあります。Output Trim で信号レベルを調整してください。" },
    { "transTolerance", "Models the dynamic behavior of an output transformer.",
      u8"出力トランスフォーマーの動的挙動を再現します。" },
    { "lowShelfGain", "Reproduces the low-shelf EQ measured from the hardware unit.",
      u8"実機で測定したローシェルフ EQ の特性を再現します。" },
    { "highShelfGain", "Reproduces the high-shelf EQ measured from the hardware unit.",
      u8"実機で測定したハイシェルフ EQ の特性を再現します。" },
    { "analogClipTone",
      "Sets the drive amount pushing the signal into the clipper. Knob color changes with gain reduction amount. "
      "Hover or click to reveal the Ceiling knob. When calibrated with Compensate Gain, additional headroom is "
      "created before the clipper threshold, allowing more drive to be applied.",
      u8"クリッパーへ信号を送り込むドライブ量を設定します。ノブの色はゲインリダクション量に応じて変化します。マウスを重ねるか"
      u8"クリックすると Ceiling ノブが表示されます。Compensate Gain で較正すると、クリッパーのスレッショルドまでのヘッドルームが"
      u8"増え、より多くのドライブをかけられます。" },
    { "analogClipCeil", "Sets the clipper ceiling level. Knob color changes with gain reduction amount.",
      u8"クリッパーのシーリングレベルを設定します。ノブの色はゲインリダクション量に応じて変化します。" },
    { "hpfResonance", "Adjusts the Q of the transformer-derived high-pass filter.",
      u8"トランスフォーマー由来のハイパスフィルターの Q を調整します。" },
    { "lpfResonance",
      "Adjusts the Q of a mastering-grade ADC converter's high-frequency roll-off filter. Recommended to keep "
      "enabled, as the plugin's processing can cause high-frequency phase disturbances.",
      u8"マスタリンググレードの AD コンバーターが持つ高域ロールオフフィルターの Q を調整します。プラグインの処理によって高域の位相"
      u8"が乱れることがあるため、有効のままにしておくことをおすすめします。" },
    { "lowShelfPreTrans",
      "Moves the low shelf EQ before the transformer stage (between Tube and Trans). Default position: after Trans.",
      u8"ローシェルフ EQ をトランスフォーマー段の前（Tube と Trans の間）に移動します。初期位置：Trans の後。" },
    { "highShelfPreTrans",
      "Moves the high shelf EQ before the transformer stage (between Tube and Trans). Default position: after "
      "Trans.",
      u8"ハイシェルフ EQ をトランスフォーマー段の前（Tube と Trans の間）に移動します。初期位置：Trans の後。" },
    { "hpfTight",
      "Switches HPF frequency between 5.0\u00a0Hz (Transformer characteristic) and 5.47\u00a0Hz (Tube characteristic).",
      u8"HPF の周波数 5.0\u00a0Hz（トランスフォーマー特性）／5.47\u00a0Hz（真空管特性）を切り替えます。" },
    { "transPattern",
      "Switches between Transformer Pattern A and Pattern B. Each pattern has a different saturation characteristic "
      "captured from the hardware.",
      u8"トランスフォーマーのパターン A とパターン B を切り替えます。パターンごとに、実機から取得したサチュレーション特性が"
      u8"異なります。" },
    { "clipperPos",
      "Switches the clipper position. Pre (default): Clipper before HPF. Post: HPF before Clipper (Post HPF also "
      "functions as a DC cut for the clipper).",
      u8"クリッパーの位置を切り替えます。Pre（初期設定）：HPF の前にクリッパー。Post：クリッパーの前に HPF（Post では HPF "
      u8"がクリッパーの DC カットとしても機能します）。" },
    { "analogExpansionMS",
      "Switches Analog Expansion between L/R mode and M/S mode. L/R: enhances stereo channel separation. M/S: "
      "naturally widens the stereo image.",
      u8"Analog Expansion の動作モード（L/R／M/S）を切り替えます。L/R：ステレオのチャンネルセパレーションを強調します。"
      u8"M/S：ステレオイメージを自然に広げます。" },
    { "lpfScale",
      "Selects the LPF cutoff frequency. Maximum frequency varies by sample rate (18.98\u00a0kHz at 48\u00a0kHz, 37.95\u00a0kHz at "
      "96\u00a0kHz, 75.90\u00a0kHz at 192\u00a0kHz).",
      u8"LPF のカットオフ周波数を選択します。最大周波数はサンプルレートによって異なります（48\u00a0kHz で 18.98\u00a0kHz、96\u00a0kHz で "
      u8"37.95\u00a0kHz、192\u00a0kHz で 75.90\u00a0kHz）。" },
    { "analogExpansion",
      "Reproduces analog L/R channel variation. Automatically scales with input level\xe2\x80\x94quiet signals stay "
      "matched, loud signals diverge. The knob sets the maximum expansion amount.",
      u8"アナログ機器の L/R チャンネル間のばらつきを再現します。入力レベルに応じて自動的に変化し、小さな信号では左右が揃ったまま、"
      u8"大きな信号では差が広がります。ノブではエキスパンション量の最大値を設定します。" },
    { "amplitudeLfo", "Reproduces the subtle wow fluctuation characteristic of analog equipment.",
      u8"アナログ機器特有の、ゆっくりとしたわずかなピッチの揺らぎ（ワウ）を再現します。" },
    { "hysteresis", "Enhances the low-frequency response from transformer core hysteresis.",
      u8"トランスフォーマーコアのヒステリシスによる低域の応答を強調します。" },
    { "hysteresisBloom",
      "Adjusts the hysteresis low-frequency modulation depth. Useful for controlling low-end muddiness or masking.",
      u8"ヒステリシスによる低域モジュレーションの深さを調整します。低域の濁りやマスキングを抑えるのに役立ちます。" },
    { "analogClipChar", "Morphs the clipper character from soft saturation to hard clipping.",
      u8"クリッパーのキャラクターを、ソフトサチュレーションからハードクリッピングまで連続的に変化させます。" },
    { "clipSymmetry",
      "Adjusts the positive/negative asymmetry of the clipper. Increasing this enhances even-order harmonics (H2, "
      "H4).",
      u8"クリッパーの正負の非対称性を調整します。値を上げると偶数次倍音（H2、H4）が強調されます。" },
    { "clipCharOverlay",
      "Computes the clipper's harmonics (H2\xe2\x80\x93H5) from the current Character and Symmetry settings and "
      "shows their balance.",
      u8"現在の Character と Symmetry の設定から、クリッパーの倍音（H2〜H5）を計算して表示します。" },
    { "eqResponse", "Displays the composite frequency response of Low Shelf, High Shelf, LPF, and HPF filters.",
      u8"Low Shelf、High Shelf、LPF、HPF の各フィルターを合成した周波数特性を表示します。" },
    { "masterBypass",
      "Bypasses the entire plugin processing chain. The input signal passes through unprocessed.",
      u8"プラグインの処理チェーン全体をバイパスします。入力信号は処理されずにそのまま出力されます。" },
    { "bypassLinked",
      "Bypasses all sections with Link enabled. Useful for A/B comparison of multiple parameters at once.",
      u8"Link が有効なすべてのセクションをバイパスします。複数のパラメータをまとめて A/B 比較するのに便利です。" },
    { "invertPolarity",
      "Inverts the polarity (phase) of the input signal. This plugin includes processing that breaks signal "
      "symmetry, so inverting polarity may noticeably change the tonal character.",
      u8"入力信号の極性（位相）を反転します。このプラグインには信号の対称性を崩す処理が含まれるため、極性を反転すると音色が"
      u8"はっきりと変わることがあります。" },
    { "undo", "Undoes the last parameter change.", u8"直前のパラメータ変更を元に戻します。" },
    { "redo", "Redoes the last undone parameter change.", u8"元に戻したパラメータ変更をやり直します。" },
    { "factoryPreset",
      "Selects a factory or user preset. Overwriting 'User Default.qvps' sets the startup preset for future "
      "sessions.",
      u8"ファクトリープリセットまたはユーザープリセットを選択します。「User Default.qvps」を上書きすると、次回以降の起動時の"
      u8"プリセットになります。" },
    { "presetAB", "Switches between Preset A and Preset B for instant comparison.",
      u8"プリセット A とプリセット B を切り替えて、すぐに比較できます。" },
    { "presetCopy",
      "Copies the active preset to the other slot (A\xe2\x86\x92"
      "B or B\xe2\x86\x92"
      "A). Useful for creating a variation from the current settings.",
      u8"現在のプリセットをもう一方のスロットにコピーします（A→B または B→A）。現在の設定からバリエーションを作るのに"
      u8"便利です。" },
    { "presetSave",
      "Saves the current settings to a preset file. Overwriting 'User Default.qvps' sets the startup preset for "
      "future sessions.",
      u8"現在の設定をプリセットファイルに保存します。「User Default.qvps」を上書きすると、次回以降の起動時のプリセットに"
      u8"なります。" },
    { "presetLoad", "Loads settings from a preset file (.qvps).",
      u8"プリセットファイル（.qvps）から設定を読み込みます。" },
    { "modelMode",
      "Switches the processing model. Standard: lowest CPU (waveshaper). Hybrid: low CPU (neural network block "
      "processing). Professional: high CPU (real-time inference).",
      u8"処理モデルを切り替えます。Standard：CPU 負荷が最小（ウェーブシェイパー）。Hybrid：CPU 負荷が低い（ニューラル"
      u8"ネットワークによるブロック処理）。Professional：CPU 負荷が高い（リアルタイム推論）。" },
    { "oversample",
      "Sets the oversampling rate (1x / 2x / 4x). Higher values reduce aliasing at the cost of increased CPU and "
      "latency.",
      u8"オーバーサンプリングの倍率（1x / 2x / 4x）を設定します。倍率を上げるとエイリアシングが減りますが、CPU 負荷と"
      u8"レイテンシーが増えます。" },
    { "hystSubLPF",
      "Applies a low-pass filter to the hysteresis processed signal. Off: no filtering. 2-Pole (blue): gentle "
      "roll-off. 4-Pole (red): steep roll-off.",
      u8"ヒステリシス処理後の信号にローパスフィルターをかけます。Off：フィルターなし。2-Pole（青）：緩やかなロールオフ。"
      u8"4-Pole（赤）：急峻なロールオフ。" },
    { "settings", "Opens the settings menu: Reference Level, Secret Mode, Window Size, Manual.",
      u8"設定メニュー（Reference Level、Secret Mode、Window Size、Manual）を開きます。" },
    { "helpToggle",
      "Toggles the help overlay. When enabled, hovering over any control displays a description.",
      u8"ヘルプ表示のオン／オフを切り替えます。オンにすると、各コントロールにマウスを重ねたときに説明が表示されます。" },
    { "home", "Opens the Quorvane product page in your default web browser.",
      u8"既定のウェブブラウザで Quorvane の製品ページを開きます。" },
    { "compensateGain",
      "Auto-compensates input level to the reference level using a 3-second RMS measurement. The reference level can "
      "be configured in the settings menu.",
      u8"3\u00a0秒間の RMS 測定により、入力レベルを基準レベルに自動で補正します。基準レベルは設定メニューで変更できます。" },
    { "loudnessMatch",
      "Performs a 3-second K-weighted loudness measurement and auto-adjusts Output Trim to match the input level.",
      u8"K 特性で重み付けしたラウドネスを 3\u00a0秒間測定し、入力レベルに合うように Output Trim を自動で調整します。" },
    { "unityMode", "Automatically compensates Output Trim when Input Trim is changed, maintaining unity gain.",
      u8"Input Trim を変更すると Output Trim を自動で補正し、ユニティゲインを保ちます。" },
    { "clipPostOutput",
      "Routes the signal through the clipper after Output Trim (OUT > CLIP). Useful for final peak limiting.",
      u8"Output Trim の後に信号をクリッパーへ通します（OUT > CLIP）。最終段のピークリミッティングに便利です。" },
    { "deltaMonitor",
      "Monitors only the difference (delta) between the dry and wet signals. Effects that cannot be DSP-compensated "
      "are automatically bypassed.",
      u8"ドライ信号とウェット信号の差分（デルタ）のみをモニターします。DSP で補正できないエフェクトは自動的にバイパス"
      u8"されます。" },
    { "dryWet",
      "Adjusts the dry/wet mix balance. When not at 100% wet, effects that cannot be DSP-compensated are "
      "automatically bypassed.",
      u8"ドライとウェットのミックスバランスを調整します。ウェットが 100% 以外のときは、DSP で補正できないエフェクトが自動的に"
      u8"バイパスされます。" },
};
} // namespace

// Decodes and concatenates all entries on every call; callers that need the texts repeatedly keep
// the result instead of calling again.
HelpTextTable getHelpTexts()
{
    HelpTextTable table;
    // std::size gives the entry count at compile time, and reserving it up front means the inserts
    // below cause no rehash.
    table.reserve(std::size(helpEntries));
    // operator[] inserts an empty value and then assigns to it; if a key appeared twice, the later
    // entry's text would replace the earlier one.
    for (const auto& entry : helpEntries)
        table[entry.key] = juce::String(juce::CharPointer_UTF8(entry.english)) + "\n\n"
                           + juce::String(juce::CharPointer_UTF8(entry.japanese));
    // Returned by value; the caller owns the table and no state is kept between calls.
    return table;
}
