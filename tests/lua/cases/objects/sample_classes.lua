--[[file: Data/Scripts/main.lua]]
RIRAFoo.classHello(); RIRAFoo.new():instanceHello(); RIRAFoo.instanceHello({}); RIRAFooMgr.singletonHello()
RIRAFoo.instanceHello({ _UserData = RIRAFoo.new() })
RIRAFoo.instanceHello({ _UserData = 5 })
RIRAFoo.instanceHello(RIRAFooMgr)
RIRAFoo.instanceHello(io.stdout)
print(select("#", RIRAFoo.classHello(1, 2)), select("#", RIRAFoo.new():instanceHello()))
--[[expect]]
Hello from RIRAFoo class!
Hello from RIRAFoo instance!
RIRAFooMgr singleton foo!
Hello from RIRAFoo instance!
Hello from RIRAFoo class!
Hello from RIRAFoo instance!
0	0
