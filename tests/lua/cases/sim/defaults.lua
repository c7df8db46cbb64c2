--[[file: Data/Scripts/main.lua]]
print(RIRASim.getStep(), RIRASim.getLoopFlags(), RIRASim.framesToTime(60), RIRASim.timeToFrames(0.5))
RIRASim.clearLoopFlags(RIRASim.SIM_LOOP_ALLOW_SPIN)
print(RIRASim.getLoopFlags())
RIRASim.setLoopFlags(RIRASim.LOOP_FLAGS_FIXED)
print(RIRASim.getLoopFlags())
RIRASim.setLoopFlags()
print(RIRASim.getLoopFlags())
RIRASim.clearLoopFlags()
print(RIRASim.getLoopFlags())
--[[expect]]
0.016666666666667	36	1	30
32
57
57
0
